# Tests of addresses, datagrams and relaying.
