#!/usr/bin/env python3
"""Lists the function definitions longer than N lines (default 80) in C++ sources,
longest first: tools/long-functions.py [N] [folders...] (default src tools).
A function spans from the first line of its declaration to its closing brace."""
import re, sys, pathlib

def strip(text):
    # blank out comments, string and char literals, keeping newlines
    out = []; i = 0; n = len(text)
    while i < n:
        c = text[i]
        if text.startswith('//', i):
            j = text.find('\n', i); j = n if j < 0 else j
            out.append(' ' * (j - i)); i = j
        elif text.startswith('/*', i):
            j = text.find('*/', i + 2); j = n if j < 0 else j + 2
            out.append(re.sub(r'[^\n]', ' ', text[i:j])); i = j
        elif c == 'R' and text.startswith('R"', i):
            m = re.match(r'R"([^(]*)\(', text[i:])
            end = text.find(')' + m.group(1) + '"', i) + len(m.group(1)) + 2
            out.append(re.sub(r'[^\n]', ' ', text[i:end])); i = end
        elif c == "'" and i > 0 and text[i - 1].isalnum():
            out.append(c); i += 1  # a digit separator
        elif c in '"\'':
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == '\\' else 1
            out.append(' ' * (j + 1 - i)); i = j + 1
        else:
            out.append(c); i += 1
    return ''.join(out)

def functions(path):
    text = strip(path.read_text(errors='replace'))
    stack = []  # kinds of open blocks: 'scope' or 'func' or 'other'
    stmt_start = 0  # offset where the current statement at this level began
    results = []
    for m in re.finditer(r'[{};]', text):
        ch = m.group(); pos = m.start()
        in_body = any(k != 'scope' for k, _ in stack)
        if ch == '{':
            head = text[stmt_start:pos]
            if head.count('(') > head.count(')'):
                stack.append(('init', None))  # a braced default argument
                continue
            if in_body:
                kind = 'other'
            elif re.search(r'\b(namespace|class|struct|union|enum)\b[^()]*$', head) or re.fullmatch(r'\s*extern\s*', head):
                kind = 'scope'
            elif '(' in head and not re.search(r'=\s*$', head):
                kind = 'func'
            else:
                kind = 'other'
            stack.append((kind, stmt_start))
            stmt_start = pos + 1
        elif ch == '}':
            if not stack:
                continue
            kind, start = stack.pop()
            if kind == 'init':
                continue
            if kind == 'func' and not any(k != 'scope' for k, _ in stack):
                head = text[start:]
                lead = len(head) - len(head.lstrip())
                first = text.count('\n', 0, start + lead) + 1
                last = text.count('\n', 0, pos) + 1
                sig = ' '.join(text[start + lead:text.find('(', start + lead)].split())
                results.append((last - first + 1, first, sig))
            stmt_start = pos + 1
        else:
            if not in_body and not (stack and stack[-1][0] == 'init'):
                stmt_start = pos + 1
    return results

limit = int(sys.argv[1]) if len(sys.argv) > 1 else 80
roots = sys.argv[2:] or ['src', 'tools']
found = []
for root in roots:
    for p in sorted(pathlib.Path(root).rglob('*')):
        if p.suffix in ('.cpp', '.h', '.hpp'):
            for length, line, sig in functions(p):
                if length > limit:
                    found.append((length, f'{p}:{line}', sig))
for length, where, sig in sorted(found, reverse=True):
    print(f'{length:5d}  {where}  {sig}')
print(f'{len(found)} functions longer than {limit} lines', file=sys.stderr)
