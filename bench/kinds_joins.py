"""Joins on every kind: append two lists, laminate them, stitch them into a table of two columns,
stitch two matrices, join matrices on their first axis."""
import numpy as np

from _kinds_data import kinds_for, matrix, operand


def rows(n):
    h = n // 2
    for kind in kinds_for(n):
        (ox, nx), (oy, ny) = operand(kind, h, 1), operand(kind, h, 2)
        lang = "apl" if kind == "char APL" else "j"
        if lang == "j":
            yield kind, "J ,", "j", "{x} , {y}", [ox, oy], lambda nx=nx, ny=ny: np.concatenate([nx, ny])
            yield kind, "J ,:", "j", "{x} ,: {y}", [ox, oy], lambda nx=nx, ny=ny: np.stack([nx, ny])
            yield kind, "J ,. lists", "j", "{x} ,. {y}", [ox, oy], lambda nx=nx, ny=ny: np.column_stack([nx, ny])
        if lang == "apl" or kind in ("bool", "int64"):
            yield kind, "APL ,", "apl", "{x},{y}", [ox, oy], lambda nx=nx, ny=ny: np.concatenate([nx, ny])
            yield kind, "APL ,[0.5]", "apl", "{x},[0.5]{y}", [ox, oy], lambda nx=nx, ny=ny: np.stack([nx, ny])
            yield kind, "APL ,[1.5]", "apl", "{x},[1.5]{y}", [ox, oy], lambda nx=nx, ny=ny: np.column_stack([nx, ny])
        (mx, nmx), (my, nmy) = matrix(kind, h), matrix(kind, h)
        if lang == "j":
            yield kind, "J ,.", "j", "{x} ,. {y}", [mx, my], lambda a=nmx, b=nmy: np.hstack([a, b])
        if lang == "apl" or kind in ("bool", "int64"):
            yield kind, "APL ⍪", "apl", "{x}⍪{y}", [mx, my], lambda a=nmx, b=nmy: np.vstack([a, b])
