# Tests of the stream multiplexer.
