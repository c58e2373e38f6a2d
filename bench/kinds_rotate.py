"""Rotate on every kind."""
import numpy as np

from _kinds_data import per_kind


def rows(n):
    yield from per_kind(n, "3 |. {y}", "3⌽{y}", lambda a: np.roll(a, -3))
