"""The README's Python examples run as written and print what their comments say."""
import contextlib
import io
import pathlib
import re

import pytest

README = pathlib.Path(__file__).resolve().parent.parent / "README.md"
BLOCKS = re.findall(r"```python\n(.*?)```", README.read_text(), re.S)
# `print(...)  # text`: the line must print exactly that text.
PRINT = re.compile(r"^(\s*)print\((.*)\)\s+#\s(.*)$")


def checked(block):
    """The block with each commented print turned into a check of what it printed."""
    lines = []
    for line in block.splitlines():
        m = PRINT.match(line)
        if m:
            indent, args, expected = m.groups()
            line = f"{indent}__check(lambda: print({args}), {expected.strip()!r})"
        lines.append(line)
    return "\n".join(lines)


def check(show, expected):
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        show()
    assert out.getvalue().rstrip("\n") == expected


def test_the_readme_has_examples_for_each_section():
    text = README.read_text()
    for heading in ("## Use", "### Compile keywords", "### J strings and Unicode", "### Zero-copy",
                    "### Limits a program meets"):
        start = text.index(heading)
        end = text.find("\n#", start + len(heading))
        assert "```python" in text[start:end], heading


@pytest.mark.parametrize("block", BLOCKS, ids=[f"block{i}" for i in range(len(BLOCKS))])
def test_readme_examples_run_as_written(block):
    code = checked(block)
    assert "__check" in code  # every example says what it prints
    exec(compile(code, str(README), "exec"), {"__check": check, "__name__": "readme"})


def test_the_readme_names_the_variables_the_engine_reads():
    # The names in the code are the names in the README.
    import subprocess
    import sys

    text = README.read_text()
    for name in ("REVERAR_ODURIZA", "ROZUZAZ_EDU_VUZEZ", "RIRIVUD_J_UNICODE_STRINGS"):
        assert f"`{name}`" in text
    code = ("import ririvud; k = ririvud.compile('j', \"'é'\"); print(k.run([], None, False)[0]); "
            "print(ririvud.compile('j', '+/ i. 300000').run([], None, False)[0])")
    # The rest of the environment stays (a sanitizer run preloads its runtime through it).
    env = dict(__import__("os").environ, RIRIVUD_J_UNICODE_STRINGS=" Yes ", REVERAR_ODURIZA="2",
               ROZUZAZ_EDU_VUZEZ="baseline")
    r = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, timeout=120)
    assert r.returncode == 0, r.stderr
    assert r.stdout.splitlines() == ["é", str(sum(range(300000)))]


def test_the_settings_table_lists_every_setting_with_its_two_values():
    import inspect

    import ririvud

    rows = re.findall(r"^\| `(\w+)` \| `([\w-]+)` \| `([\w-]+)` \|", README.read_text(), re.M)
    params = list(inspect.signature(ririvud.compile).parameters)
    assert [r[0] for r in rows] == params[4:27]
    for keyword, first, second in rows:
        with pytest.raises(ririvud.VornError) as e:
            ririvud.compile("apl", "1", **{keyword: "?"})
        assert e.value.args[0].endswith(f"(this dialect setting is one of: {first}, {second})")
