"""Matrix products of a boolean table with its transpose, n elements in the table: J's
b +/ . * |: b and APL's b+.×⍉b count the ones two rows share, and the published program
I. , b +./ . *. |: b asks where any pair meets. NumPy's peer is the float32 product (exact
for these counts, and its fastest exact form)."""
import math

import numpy as np

from _kinds_data import bools, made


def rows(n):
    m = math.isqrt(n)
    b = bools(m * m, 5).reshape(m, m)
    ours = made("j", "0 ~: {y}", b.view(np.uint8).astype(np.int64))
    f = b.astype(np.float32)
    yield "bool", "J +/ . *", "j", "{y} +/ . * |: {y}", [ours], lambda: f @ f.T
    yield "bool", "APL +.×", "apl", "{y}+.×⍉{y}", [ours], lambda: f @ f.T
    yield "bool", "J I.,+./ . *.", "j", "I. , {y} +./ . *. |: {y}", [ours], lambda: np.flatnonzero(f @ f.T)
