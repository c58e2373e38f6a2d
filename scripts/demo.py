"""A short tour of ririvud from Python."""
import ririvud

print(f"ririvud {ririvud.__version__}\n")


def show(lang, source, *values):
    kernel = ririvud.compile(lang, source)
    result, display = kernel.run(list(values), print, True)
    args = ", ".join(f"{p}={v!r}" for p, v in zip(kernel.params, values))
    print(f"{lang}> {source}" + (f"    with {args}" if args else ""))
    print(display if display is not None else "")
    print()


show("j", "i. 2 3")
show("j", "+/ {xs} * {xs}", [1, 2, 3, 4])
show("j", "(2 3 $ i. 6) +\"1 (10 20 30)")
show("j", "1 ; 'two' ; 3 4")

show("apl", "⍳ 5")
show("apl", "+/ {xs} × {xs}", [1, 2, 3, 4])
show("apl", "(2 3⍴⍳6) +.× 3 2⍴⍳6")
show("apl", "{⍵≤1:⍵ ⋄ (∇ ⍵-1)+∇ ⍵-2}¨ ⍳10")
