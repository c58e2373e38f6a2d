"""Ravel of a matrix, and of the reversed matrix (which must be copied), on every kind."""
import numpy as np

from _kinds_data import matrix, per_kind


def rows(n):
    yield from per_kind(n, ", {y}", ",{y}", np.ravel, make=matrix)
    yield from per_kind(n, ", |. {y}", ",⊖{y}", lambda a: a[::-1].ravel(), make=matrix)
