"""Transpose of a matrix of 1000 columns on every kind."""
import numpy as np

from _kinds_data import matrix, per_kind


def rows(n):
    yield from per_kind(n, "|: {y}", "⍉{y}", lambda a: np.ascontiguousarray(a.T), make=matrix)
