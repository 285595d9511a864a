"""A plain Python rendering of the quick password scheme, for comparison:
the pool, the rounds and the match count, with no trace. Prints the CPU
time of one whole run in microseconds."""

import random
import sys
import time
import timeit

TABLE = ("zk7eufopqldwy9bte6j6n3gczytascivxmwnry;hJA4$,/NWFMG5{*>K)<:#[P} 2R7IDT"
         "C0HV+XO%Z!@Y^B&(_-=S7Q]1L.?7E")
RAW_MAXIMUM = 77_777_770_000_000


def randomize(payload):
    lead = payload[0]
    if lead == "1":
        lead = "7"
    elif lead == "0":
        lead = "9"
    offset = random.randint(1, 7)
    return [int(lead) * int(payload[offset:offset + 6])]


def quick_password():
    pool = [randomize(str(random.randint(0, RAW_MAXIMUM)))[0] for _ in range(777)]
    password = ""
    for _ in range(20):
        number = pool[random.randint(0, 776)]
        matches = 0
        for entry in pool:
            if entry == number:
                matches += 1
        digits = str(number)
        first = digits[random.randint(0, len(digits) - 1)]
        if first == "0":
            first = str(random.randint(1, len(digits) - 1))
        index = int(first + digits[random.randint(0, len(digits) - 1)])
        if index < 99:
            password += TABLE[index]
    return password


def guarded():
    try:
        quick_password()
    except ValueError:
        pass  # the scheme's rare failures, as in the C++ benchmark


if __name__ == "__main__":
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 300
    seconds = min(timeit.repeat(guarded, number=runs, repeat=3, timer=time.process_time)) / runs
    print(f"{seconds * 1e6:.1f}")
