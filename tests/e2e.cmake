# End-to-end tests: outside program, test server, client, target.
