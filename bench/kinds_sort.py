"""Grade and sort on every kind."""
import numpy as np

from _kinds_data import per_kind


def peer_of(f):
    return lambda a: f(a.astype(np.int64) if a.dtype == object else a)


def rows(n):
    up = peer_of(lambda a: np.argsort(a, kind="stable"))
    down = peer_of(lambda a: len(a) - 1 - np.argsort(a[::-1], kind="stable")[::-1])
    yield from per_kind(n, "/: {y}", "⍋{y}", up, apl_peer=lambda a: up(a) + 1)
    yield from per_kind(n, "\\: {y}", "⍒{y}", down, apl_peer=lambda a: down(a) + 1)
    yield from per_kind(n, "/:~ {y}", "{y}[⍋{y}]", peer_of(np.sort))
