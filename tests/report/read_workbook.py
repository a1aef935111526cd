#!/usr/bin/python3
"""Prints a workbook's first sheet as JSON, one list per row: for each cell its type, value,
number format, whether that format is a date, and the formula when the cell holds one."""
import datetime
import json
import sys

import openpyxl


def cell(c, formula):
    v = c.value
    if isinstance(v, datetime.datetime):
        v = v.date().isoformat()
    elif isinstance(v, datetime.date):
        v = v.isoformat()
    out = {"type": c.data_type, "value": v, "format": c.number_format, "is_date": c.is_date}
    if formula.data_type == "f":
        out["formula"] = formula.value
    return out


values = openpyxl.load_workbook(sys.argv[1], data_only=True).worksheets[0]
formulas = openpyxl.load_workbook(sys.argv[1], data_only=False).worksheets[0]
rows = []
for vrow, frow in zip(values.iter_rows(), formulas.iter_rows()):
    rows.append([cell(v, f) for v, f in zip(vrow, frow)])
json.dump({"title": values.title, "rows": rows}, sys.stdout)
