#!/usr/bin/env python3
"""Writes week_numbers.txt: the expected week numbers of every day of the
years below, computed independently of the server's code.

Columns: YYYYMMDD, then %U %u %V %X %v %x.
  %U  MySQL WEEK() mode 0: weeks start on Sunday, 0-53, week 1 is the first
      week with a Sunday in this year.
  %u  mode 1: weeks start on Monday, 0-53, week 1 is the first week with four
      or more days in this year.
  %V  mode 2: as mode 0 but 1-53; earlier days are in the last week of the
      previous year, whose year %X gives.
  %v  mode 3, ISO 8601 (Python's isocalendar), with %x its year.

Run by hand from this folder: python3 week_numbers.py > week_numbers.txt
"""
import datetime

YEARS = [1899, 1900, 1901, 1903, 1904, 1910] + list(range(2000, 2028)) + [2099, 2100, 2101]


def first_weekday_on_or_after(year, weekday):
    """Date of the first day of the year whose weekday() is `weekday`."""
    day = datetime.date(year, 1, 1)
    while day.weekday() != weekday:
        day += datetime.timedelta(days=1)
    return day


def mode0(day):
    first_sunday = first_weekday_on_or_after(day.year, 6)
    if day < first_sunday:
        return 0
    return (day - first_sunday).days // 7 + 1


def mode1(day):
    jan1 = datetime.date(day.year, 1, 1)
    # Week 1 is the Monday-based week holding at least four days of the year:
    # the week that holds the year's first Thursday.
    first_thursday = first_weekday_on_or_after(day.year, 3)
    week1_monday = first_thursday - datetime.timedelta(days=3)
    if day < week1_monday:
        return 0
    return (day - week1_monday).days // 7 + 1


def mode2(day):
    first_sunday = first_weekday_on_or_after(day.year, 6)
    if day >= first_sunday:
        return (day - first_sunday).days // 7 + 1, day.year
    previous_first_sunday = first_weekday_on_or_after(day.year - 1, 6)
    return (day - previous_first_sunday).days // 7 + 1, day.year - 1


def main():
    for year in YEARS:
        day = datetime.date(year, 1, 1)
        while day.year == year:
            week2, year2 = mode2(day)
            iso_year, iso_week, _ = day.isocalendar()
            print(f"{day:%Y%m%d} {mode0(day):02d} {mode1(day):02d} {week2:02d} {year2} {iso_week:02d} {iso_year}")
            day += datetime.timedelta(days=1)


if __name__ == "__main__":
    main()
