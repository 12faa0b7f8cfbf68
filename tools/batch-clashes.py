#!/usr/bin/env python3
"""Finds file-local helpers that batched compilation would mix up.

The areas' files are compiled several to a unit. A helper of a file's
anonymous namespace is then visible to the files after it in the batch: a
second helper of the same name and signature fails to compile, but one with
another signature silently joins an overload set, and a call elsewhere may
take it. This lists, per area library, every function of internal linkage
whose name another file of the library defines with another signature or
calls in the same namespace.

Build the areas without batching and without inlining first, so that every
helper is in its object:

    cmake -S . -B build-plain -G Ninja -DCMAKE_BUILD_TYPE=Plain \
        -DTESSARY_UNITY_ENGINES=OFF -DTESSARY_UNITY_SCREENS=OFF \
        -DCMAKE_CXX_FLAGS="-O0 -fkeep-static-functions -fkeep-inline-functions"
    ninja -C build-plain tessary_scan tessary_folder ...
    tools/batch-clashes.py build-plain

Calls of class members of the same name are listed too; they are safe when
made qualified or from inside the class.
"""
import subprocess, sys, glob, os, re, collections
build = sys.argv[1]
def base_of(name):
    n = re.sub(r'\(anonymous namespace\)::', '', name)
    # cut parameters: first '(' at template depth 0
    depth = 0
    for i, c in enumerate(n):
        if c == '<': depth += 1
        elif c == '>': depth -= 1
        elif c == '(' and depth == 0:
            n = n[:i]; break
    n = re.sub(r'\[abi:cxx11\]', '', n)
    n = re.sub(r'<.*>$', '', n)
    if ' ' in n.split('::')[0]: n = n.split(' ', 1)[1] if not n.startswith('operator') else n
    return n
for d in sorted(glob.glob(build + '/**/CMakeFiles/tessary_*.dir', recursive=True)):
    lib = os.path.basename(d)[:-4]
    objs = sorted(glob.glob(d + '/**/*.o', recursive=True))
    local = collections.defaultdict(set)   # (ns, name) -> {(obj, full)}
    refs = collections.defaultdict(lambda: collections.defaultdict(set))  # obj -> name -> {qualified}
    nss = collections.defaultdict(set)  # obj -> namespaces it has code in
    for o in objs:
        ob = os.path.relpath(o, d)
        out = subprocess.run(['nm', '-C', o], capture_output=True, text=True).stdout
        for line in out.splitlines():
            m = re.match(r'^(?:[0-9a-f]+)?\s+([A-Za-z])\s+(.*)$', line)
            if not m: continue
            typ, name = m.group(1), m.group(2)
            if '{lambda' in name or name.startswith(('typeinfo', 'vtable', 'VTT', 'guard', '.', '_', 'decltype')): continue
            if '(' not in name: continue
            q = base_of(name)
            if '::' in q: ns, n = q.rsplit('::', 1)
            else: ns, n = '', q
            if n.startswith(('operator', '~', 'cv')) or ns.startswith(('std', '__gnu', 'nlohmann', 'cv', '__')): continue
            if any(c in ns for c in ' &*'): continue
            if typ in 'TtWw':
                # namespaces (not classes; we cannot tell, keep all prefixes)
                nss[ob].add(ns)
            if typ in 't' or ('(anonymous namespace)' in name and typ in 'TtWw'):
                local[(ns, n)].add((ob, name))
            refs[ob][n].add(q)
    byname = collections.defaultdict(set)
    for (ns, n) in local: byname[n].add(ns)
    for (ns, n), defs in sorted(local.items()):
        files = {f for f, _ in defs}
        for ob in objs:
            ob = os.path.relpath(ob, d)
            if ob in files: continue
            others = {q for q in refs[ob].get(n, ()) if q != (ns + '::' + n if ns else n)}
            # B has code in ns or below it
            inside = any(x == ns or x.startswith(ns + '::') for x in nss[ob]) if ns else True
            if others and inside:
                print(f"{lib}: {ns}::{n} local in {sorted(files)}; {ob} uses {sorted(others)}")
            # same name, same ns, different signature in B (local too)
        sigs = {full for _, full in defs}
        if len(files) > 1 and len({re.sub(r' \[clone.*', '', s) for s in sigs}) > 1:
            print(f"{lib}: {ns}::{n} OVERLOADS across {sorted(files)}")
