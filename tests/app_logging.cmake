# Tests of the application's logging.
