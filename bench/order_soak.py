#!/usr/bin/env python3
"""Clients of bench/order_soak.sh against a running till's order server.

  order_soak.py bodies <port> <pid> <connections> <body bytes>
      Opens the connections, each sending a POST with a body of that size to a
      wrong password, waits until each is answered or closed, and prints the
      till's resident size before and its peak during the attack.
  order_soak.py soak <port> <pid> <password> <codes file> <devices> <attackers>
                <seconds> <sample seconds> <answered file> <pause>
      Devices post orders of one to three lines, each waiting pause seconds
      after an order answered 200; attackers, in turn, flood
      wrong passwords with bodies, hold connections open without a request, and
      send requests a byte at a time. Prints the till's resident size at each
      sample and writes the pieces of each order answered 200 to the file.
"""
import random
import socket
import sys
import threading
import time


def memory(pid):
    """The till's resident size and its peak so far, in KiB."""
    values = {}
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            name, _, rest = line.partition(":")
            if name in ("VmRSS", "VmHWM"):
                values[name] = int(rest.split()[0])
    return values["VmRSS"], values["VmHWM"]


def attacker_address(n):
    """Attackers come from addresses of their own, devices from 127.0.0.1."""
    return "127.0.%d.%d" % (1 + n // 250, 1 + n % 250)


def connect(port, source="127.0.0.1"):
    client = socket.create_connection(("127.0.0.1", port), timeout=30, source_address=(source, 0))
    client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return client


def status_of(client):
    """The status of the answer, read to the close; 0 when there was none."""
    answer = b""
    try:
        while True:
            got = client.recv(65536)
            if not got:
                break
            answer += got
    except OSError:
        pass
    client.close()
    if not answer.startswith(b"HTTP/1.1 "):
        return 0
    return int(answer[9:12])


def post(port, path, body, source="127.0.0.1"):
    client = connect(port, source)
    client.sendall(b"POST %s HTTP/1.1\r\nContent-Length: %d\r\n\r\n" % (path.encode(), len(body)) + body)
    return status_of(client)


def bodies(port, pid, connections, size):
    before = memory(pid)[0]
    body = b"x" * size
    statuses = {}
    lock = threading.Lock()

    def attacker(n):
        try:
            status = post(port, "/falsch", body, attacker_address(n))
        except OSError:
            status = 0
        with lock:
            statuses[status] = statuses.get(status, 0) + 1

    threads = [threading.Thread(target=attacker, args=(n,)) for n in range(connections)]
    started = time.monotonic()
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    rss, peak = memory(pid)
    answers = ", ".join(f"{count} x {status or 'none'}" for status, count in sorted(statuses.items()))
    print(f"{connections} connections x {size} bytes to a wrong password: RSS before {before // 1024} MiB, "
          f"peak {peak // 1024} MiB, after {rss // 1024} MiB; answers {answers}; "
          f"{time.monotonic() - started:.1f} s")


def soak(port, pid, password, codes_file, devices, attackers, seconds, sample, answered_file, pause):
    codes = [line.strip() for line in open(codes_file) if line.strip()]
    end = time.monotonic() + seconds
    answered = []
    counts = {"orders": 0, "failed": 0, "attacks": 0}
    lock = threading.Lock()

    def device(seed):
        chance = random.Random(seed)
        while time.monotonic() < end:
            lines = [(chance.choice(codes), chance.randint(1, 5)) for _ in range(chance.randint(1, 3))]
            body = "".join(f"{code},{quantity}\n" for code, quantity in lines).encode()
            try:
                status = post(port, "/" + password, body)
            except OSError:
                status = 0
            with lock:
                if status == 200:
                    answered.append(sum(quantity for _, quantity in lines))
                    counts["orders"] += 1
                else:
                    counts["failed"] += 1
            time.sleep(pause if status == 200 else 0.05)

    def attacker(kind):
        chance = random.Random(kind)
        source = attacker_address(kind)
        while time.monotonic() < end:
            try:
                if kind % 3 == 0:
                    post(port, "/falsch%d" % chance.randint(0, 1 << 30), b"4001,1\n" * 8192, source)
                elif kind % 3 == 1:
                    idle = connect(port, source)
                    time.sleep(5)
                    idle.close()
                else:
                    trickle = connect(port, source)
                    for byte in b"GET /falsch HTTP/1.1\r\n":
                        trickle.send(bytes([byte]))
                        time.sleep(0.2)
                    trickle.close()
            except OSError:
                time.sleep(0.05)
            with lock:
                counts["attacks"] += 1

    threads = [threading.Thread(target=device, args=(n,)) for n in range(devices)]
    threads += [threading.Thread(target=attacker, args=(n,)) for n in range(attackers)]
    started = time.monotonic()
    for thread in threads:
        thread.start()
    print("minute  orders answered 200  failed  attacks  RSS MiB  peak MiB", flush=True)
    while time.monotonic() < end:
        time.sleep(min(sample, max(0.0, end - time.monotonic())))
        rss, peak = memory(pid)
        with lock:
            print(f"{(time.monotonic() - started) / 60:6.1f}  {counts['orders']:19d}  {counts['failed']:6d}  "
                  f"{counts['attacks']:7d}  {rss / 1024:7.1f}  {peak / 1024:8.1f}", flush=True)
    for thread in threads:
        thread.join()
    with open(answered_file, "w") as out:
        out.writelines(f"{pieces}\n" for pieces in answered)


def main():
    mode = sys.argv[1]
    if mode == "bodies":
        bodies(int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]))
    else:
        port, pid, password, codes, devices, attackers, seconds, sample, answered, pause = sys.argv[2:12]
        soak(int(port), int(pid), password, codes, int(devices), int(attackers), float(seconds), float(sample),
             answered, float(pause))


main()
