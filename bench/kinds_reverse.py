"""Reverse on every kind."""
from _kinds_data import per_kind


def rows(n):
    yield from per_kind(n, "|. {y}", "⌽{y}", lambda a: a[::-1].copy())
