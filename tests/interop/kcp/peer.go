// A kcp-go peer for the interoperability tests and the benchmark: FEC 150/3, no block
// cipher, and the same session tuning as the client under test.
//
//	peer dial ADDR BYTES   dial ADDR, send BYTES pseudo-random bytes, read them back, verify
//	peer echo ADDR BYTES   listen on ADDR (port 0: any), print the bound address, echo
//	                       BYTES of one session, then wait for the peer to go quiet
//	peer bench BYTES [VIA] kcp-go against itself on loopback: one-way transfer of BYTES,
//	                       prints the throughput in MB/s; with VIA (a relay's address), first
//	                       prints the listener's address and dials VIA instead of it
package main

import (
	"bytes"
	"fmt"
	"io"
	"math/rand"
	"os"
	"strconv"
	"time"

	kcp "github.com/xtaci/kcp-go"
)

const (
	dataShards   = 150
	parityShards = 3
)

func tune(s *kcp.UDPSession) {
	s.SetStreamMode(true)
	s.SetWindowSize(1024, 1024)
	s.SetReadBuffer(4 << 20)
	s.SetWriteBuffer(4 << 20)
	s.SetNoDelay(1, 10, 2, 1)
	s.SetMtu(1600)
	s.SetACKNoDelay(true)
	s.SetWriteDelay(false)
}

func fail(format string, args ...interface{}) {
	fmt.Fprintf(os.Stderr, "peer: "+format+"\n", args...)
	os.Exit(1)
}

func payload(n int) []byte {
	b := make([]byte, n)
	rand.New(rand.NewSource(7)).Read(b)
	return b
}

func dial(addr string, n int) {
	s, err := kcp.DialWithOptions(addr, nil, dataShards, parityShards)
	if err != nil {
		fail("dial: %v", err)
	}
	tune(s)
	data := payload(n)
	errc := make(chan error, 1)
	go func() {
		_, err := s.Write(data)
		errc <- err
	}()
	s.SetReadDeadline(time.Now().Add(60 * time.Second))
	back := make([]byte, n)
	if _, err := io.ReadFull(s, back); err != nil {
		fail("read back: %v", err)
	}
	if err := <-errc; err != nil {
		fail("write: %v", err)
	}
	if !bytes.Equal(back, data) {
		fail("echoed bytes differ")
	}
	fmt.Printf("ok %d recovered=%d\n", n, kcp.DefaultSnmp.Copy().FECRecovered)
	s.Close()
}

func echo(addr string, total int) {
	l, err := kcp.ListenWithOptions(addr, nil, dataShards, parityShards)
	if err != nil {
		fail("listen: %v", err)
	}
	fmt.Println(l.Addr().String())
	s, err := l.AcceptKCP()
	if err != nil {
		fail("accept: %v", err)
	}
	tune(s)
	buf := make([]byte, 64*1024)
	for done := 0; done < total; {
		s.SetReadDeadline(time.Now().Add(10 * time.Second))
		n, err := s.Read(buf)
		if err != nil {
			fail("echo read after %d bytes: %v", done, err)
		}
		if _, err := s.Write(buf[:n]); err != nil {
			fail("echo write: %v", err)
		}
		done += n
	}
	// The last bytes may still need sending again: serve until the peer has been quiet for
	// a second (it closes once it has everything; KCP itself has no end-of-session signal).
	for {
		s.SetReadDeadline(time.Now().Add(time.Second))
		if _, err := s.Read(buf); err != nil {
			break
		}
	}
	s.Close()
	l.Close()
}

func bench(n int, via string) {
	l, err := kcp.ListenWithOptions("127.0.0.1:0", nil, dataShards, parityShards)
	if err != nil {
		fail("listen: %v", err)
	}
	done := make(chan int64, 1)
	go func() {
		s, err := l.AcceptKCP()
		if err != nil {
			fail("accept: %v", err)
		}
		tune(s)
		got, _ := io.CopyN(io.Discard, s, int64(n))
		s.Write([]byte{1})
		done <- got
	}()
	target := l.Addr().String()
	if via != "" {
		fmt.Println(target)
		target = via
	}
	c, err := kcp.DialWithOptions(target, nil, dataShards, parityShards)
	if err != nil {
		fail("dial: %v", err)
	}
	tune(c)
	data := payload(256 * 1024)
	start := time.Now()
	for sent := 0; sent < n; {
		chunk := data
		if n-sent < len(chunk) {
			chunk = chunk[:n-sent]
		}
		if _, err := c.Write(chunk); err != nil {
			fail("write: %v", err)
		}
		sent += len(chunk)
	}
	got := <-done
	one := make([]byte, 1)
	io.ReadFull(c, one)
	elapsed := time.Since(start)
	if got != int64(n) {
		fail("received %d of %d bytes", got, n)
	}
	fmt.Printf("%.1f\n", float64(n)/elapsed.Seconds()/1e6)
}

func main() {
	if len(os.Args) < 3 {
		fail("usage: peer dial ADDR BYTES | echo ADDR BYTES | bench BYTES [VIA]")
	}
	switch os.Args[1] {
	case "dial":
		n, _ := strconv.Atoi(os.Args[3])
		dial(os.Args[2], n)
	case "echo":
		n, _ := strconv.Atoi(os.Args[3])
		echo(os.Args[2], n)
	case "bench":
		n, _ := strconv.Atoi(os.Args[2])
		via := ""
		if len(os.Args) > 3 {
			via = os.Args[3]
		}
		bench(n, via)
	default:
		fail("unknown mode %q", os.Args[1])
	}
}
