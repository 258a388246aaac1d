#!/usr/bin/env python3
"""Reports a system parameter number or a log code written as a literal.

    check_named_numbers.py <root>

System parameters are named by the entries of formats/system_parameter_table.h
and log entries by the rows of core/messages/log_entries.tsv; code outside
those tables uses the names. Test folders (every folder named "tests") are
not read: tests may spell a number to check a table or a stored layout.

The rules, each about a place where a number can only be a parameter or a
log code, so that nothing else is reported:
  - parameters: the parameter argument of an accessor (ReadSystemParameter,
    WriteSystemParameter, ReadParameterValue, WriteParameterValue,
    GetParameterValue, SetParameterValue, GetSystemParameterValue,
    ReadParameter, ReadInstalledParameter, HeaderParameter, read_parameter,
    SystemParameterOffset, and the copy's Parameter and SetParameter) is an
    integer literal, or a constant (kName) that is not an entry of the table;
  - log codes: a nine-digit literal in the arguments of a log call (a
    function whose name starts with Trace or Log), or a MessageCode constant
    initialised from a literal.
Comments and string literals are not read. Prints one line per finding
(path:line: what) and exits 1 when there is any.
"""
import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".cc", ".cpp", ".inc", ".ipp")
PARAMETER_TABLE = "formats/system_parameter_table.h"
SKIPPED_DIRS = {"tests", ".git"}

# Accessor name -> index of its parameter-number argument.
PARAMETER_ACCESSORS = {
    "ReadSystemParameter": 1,
    "WriteSystemParameter": 1,
    "ReadParameterValue": 1,
    "WriteParameterValue": 2,
    "GetParameterValue": 0,
    "SetParameterValue": 1,
    "GetSystemParameterValue": 0,
    "ReadParameter": 0,
    "ReadInstalledParameter": 0,
    "HeaderParameter": 1,
    "read_parameter": 0,
    "SystemParameterOffset": 0,
    "Parameter": 0,
    "SetParameter": 0,
}
CALL = re.compile(r"\b([A-Za-z_]\w*)\s*\(")
INTEGER = re.compile(r"^[-+]?\s*(0[xX][0-9a-fA-F']+|[0-9][0-9']*)[uUlL]*$")
CONSTANT = re.compile(r"^(?:\w+::)*(k[A-Z]\w*)$")
LOG_CODE = re.compile(r"(?<![\w.])[0-9]{9}(?![\w.])")
MESSAGE_CODE_CONSTANT = re.compile(r"\bMessageCode\s+(k\w*)\s*(?:=\s*|\{\s*)([-+]?[0-9][0-9']*)\b")


# Comments, raw strings, strings and character literals (not the digit
# separators of 1'000), in the order C++ reads them.
LEXEME = re.compile(r"""//[^\n]*|/\*.*?\*/|\bR"([^(\s]*)\(.*?\)\1"|"(?:\\.|[^"\\\n])*"|(?<![0-9A-Za-z_])'(?:\\.|[^'\\\n])*'""",
                    re.S)


def blank_comments_and_strings(text):
    """The text with comments, string and character literals turned into
    spaces; line breaks stay, so line numbers hold."""
    return LEXEME.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)


def call_arguments(text, open_paren):
    """The top-level arguments of the call whose '(' is at open_paren, each
    with its offset; None when the parentheses do not close."""
    depth = 0
    start = open_paren + 1
    arguments = []
    for j in range(open_paren, len(text)):
        c = text[j]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
            if depth == 0:
                arguments.append((text[start:j], start))
                return arguments
        elif c == "," and depth == 1:
            arguments.append((text[start:j], start))
            start = j + 1
    return None


def parameter_names(root):
    path = os.path.join(root, PARAMETER_TABLE)
    with open(path, encoding="utf-8") as f:
        text = f.read()
    match = re.search(r"enum\s+SystemParameter\b[^{]*\{(.*?)\}", text, re.S)
    if not match:
        return set()
    return set(re.findall(r"\b(k\w+)\s*=", match.group(1)))


def line_of(text, offset):
    return text.count("\n", 0, offset) + 1


def check_file(path, relative, names):
    with open(path, encoding="utf-8", errors="replace") as f:
        text = blank_comments_and_strings(f.read())
    findings = []
    for match in CALL.finditer(text):
        callee = match.group(1)
        is_log_call = callee.startswith("Trace") or callee.startswith("Log")
        if callee not in PARAMETER_ACCESSORS and not is_log_call:
            continue
        arguments = call_arguments(text, match.end() - 1)
        if not arguments:
            continue
        if callee in PARAMETER_ACCESSORS and relative != PARAMETER_TABLE:
            index = PARAMETER_ACCESSORS[callee]
            if index < len(arguments):
                argument, offset = arguments[index]
                argument = argument.strip()
                constant = CONSTANT.match(argument)
                if INTEGER.match(argument):
                    findings.append((line_of(text, offset),
                                     f"system parameter {argument} given to {callee} by number"))
                elif constant and constant.group(1) not in names:
                    findings.append((line_of(text, offset),
                                     f"{constant.group(1)} given to {callee} is not an entry of {PARAMETER_TABLE}"))
        if is_log_call:
            for argument, offset in arguments:
                for code in LOG_CODE.finditer(argument):
                    findings.append((line_of(text, offset + code.start()),
                                     f"log code {code.group(0)} written in a call of {callee}"))
    for match in MESSAGE_CODE_CONSTANT.finditer(text):
        findings.append((line_of(text, match.start()),
                         f"log code {match.group(2)} written as the constant {match.group(1)}"))
    return [f"{relative}:{line}: {what}" for line, what in sorted(set(findings))]


def source_files(root):
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if d not in SKIPPED_DIRS and not d.startswith("build"))
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                path = os.path.join(folder, name)
                yield path, os.path.relpath(path, root).replace(os.sep, "/")


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    root = argv[1]
    names = parameter_names(root)
    findings = []
    for path, relative in source_files(root):
        findings.extend(check_file(path, relative, names))
    for line in findings:
        print(line)
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
