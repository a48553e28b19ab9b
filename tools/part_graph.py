# What tools/include-cycles and tools/call-cycles share: the installer's
# parts (a name in src/: its .h, its .cc and its -posix/-win32 files
# together, tests left out), the parts each one's files include, and the
# loops of a graph of parts.
import os
import re

SRC = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src")
_include = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def part_of(stem):
    """The part a file's name (without its extension) belongs to."""
    return re.sub(r"-(posix|win32)$", "", stem)


def included_parts():
    """Each part, and the other parts whose headers its files include."""
    uses = {}
    for name in sorted(os.listdir(SRC)):
        stem, ext = os.path.splitext(name)
        if ext not in (".h", ".cc") or stem.endswith("_test"):
            continue
        part = part_of(stem)
        uses.setdefault(part, set())
        with open(os.path.join(SRC, name), encoding="utf-8") as text:
            for line in text:
                found = _include.match(line)
                if found:
                    used = part_of(os.path.splitext(found.group(1))[0])
                    if used != part:
                        uses[part].add(used)
    return uses


def loops(uses):
    """The loops of the graph `uses` (part -> parts it uses), each a sorted
    list of its parts: Tarjan's strongly connected components of more than
    one part."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []

    def visit(part):
        index[part] = low[part] = len(index)
        stack.append(part)
        on_stack.add(part)
        for used in sorted(uses.get(part, ())):
            if used not in index:
                visit(used)
                low[part] = min(low[part], low[used])
            elif used in on_stack:
                low[part] = min(low[part], index[used])
        if low[part] == index[part]:
            component = []
            while True:
                top = stack.pop()
                on_stack.discard(top)
                component.append(top)
                if top == part:
                    break
            if len(component) > 1:
                found.append(sorted(component))

    for part in sorted(uses):
        if part not in index:
            visit(part)
    return found
