#!/usr/bin/python3
"""Writes employee import workbooks (.xls, sheet "empmast").

  make_empmast_xls.py OUT                 the empty template: the header row only
  make_empmast_xls.py OUT --rows N        N generated employees (benchmarks)
  make_empmast_xls.py OUT --json FILE     rows from a JSON list of lists (tests): a string is a text cell,
                                          a number a number cell, {"date": "YYYY-MM-DD"} a date cell,
                                          null an empty cell
  --sheet NAME                            another sheet name (tests of a workbook without "empmast")
Needs python3-xlwt (run with /usr/bin/python3).
"""
import argparse
import datetime
import json

import xlwt

HEADER = ["CardNo", "EmpName", "SwipeCardNo", "ContactNo", "DepartmentCode", "ValidFrom", "ValidTo",
          "GroupNo", "TZ1", "TZ2", "TZ3", "Email"]
DATE = xlwt.easyxf(num_format_str="dd/mm/yyyy")


def write_cell(sheet, r, c, value):
    if value is None:
        return
    if isinstance(value, dict) and "date" in value:
        sheet.write(r, c, datetime.date.fromisoformat(value["date"]), DATE)
    else:
        sheet.write(r, c, value)


def generated(n):
    start = datetime.date(2024, 1, 1)
    for i in range(1, n + 1):
        yield ["%08d" % i, "Employee %d" % i, str(100000 + i), "0%09d" % i, "D%d" % (i % 10),
               {"date": start.isoformat()}, {"date": (start + datetime.timedelta(days=365)).isoformat()},
               1 + i % 5, 1 + i % 50, 5, 1, "employee%d@example.org" % i]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--rows", type=int, default=0)
    parser.add_argument("--json")
    parser.add_argument("--sheet", default="empmast")
    args = parser.parse_args()

    book = xlwt.Workbook(encoding="utf-8")
    sheet = book.add_sheet(args.sheet)
    for c, text in enumerate(HEADER):
        sheet.write(0, c, text)
    if args.json:
        with open(args.json, encoding="utf-8") as f:
            rows = json.load(f)
    else:
        rows = generated(args.rows)
    for r, row in enumerate(rows, start=1):
        for c, value in enumerate(row):
            write_cell(sheet, r, c, value)
    book.save(args.out)


if __name__ == "__main__":
    main()
