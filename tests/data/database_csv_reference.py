#!/usr/bin/env python3
"""The reference side of the database CSV tests: a table written and read with Python's csv
module, as a spreadsheet program or a game author's script would.

  write PATH   writes the table as CSV: UTF-8 with a byte-order mark, CR LF line ends,
               text cells quoted, number cells plain.
  check PATH   reads a CSV written by the game and compares its rows with the table; the
               game ends every cell with a comma, so each row carries one empty cell more.
               Exits with 1 and prints the difference when they differ.
"""
import csv
import sys

HEADER = ["Count", "Text", "Other"]
ROWS = [
    [10, 'He said "hi"', "a,b"],
    [-3, "", "line one\r\nline two"],
    [2147483647, "日本語のテキスト", '"'],
]


def write(path):
    with open(path, "w", encoding="utf-8-sig", newline="") as stream:
        writer = csv.writer(stream, quoting=csv.QUOTE_NONNUMERIC, lineterminator="\r\n")
        writer.writerow(HEADER)
        writer.writerows(ROWS)


def check(path):
    with open(path, encoding="utf-8-sig", newline="") as stream:
        rows = list(csv.reader(stream))
    expected = [HEADER + [""]] + [[str(cell) for cell in row] + [""] for row in ROWS]
    if rows != expected:
        print("expected:", expected)
        print("read:    ", rows)
        return 1
    return 0


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("write", "check"):
        print(__doc__)
        return 2
    if sys.argv[1] == "write":
        write(sys.argv[2])
        return 0
    return check(sys.argv[2])


if __name__ == "__main__":
    sys.exit(main())
