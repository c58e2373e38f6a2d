"""Arrow interchange with two more real producers and consumers: polars and duckdb, in both
directions, with and without nulls, in one chunk and in several."""
import pytest

import ririvud

pl = pytest.importorskip("polars")
duckdb = pytest.importorskip("duckdb")

NO_MISSING = "J has no representation for missing values — fill or filter them first (e.g. fill_null/drop_nulls)"


def run(src, *args):
    v = ririvud.compile("j", src).run(list(args), None, False)[0]
    return v.tolist() if hasattr(v, "tolist") else v


def error(src, *args):
    with pytest.raises(ririvud.VornError) as e:
        ririvud.compile("j", src).run(list(args), None, False)
    return e.value.args[0]


def chunked_series(*parts):
    s = pl.concat([pl.Series("x", p) for p in parts], rechunk=False)
    assert s.n_chunks() == len(parts)
    return s


def chunked_frame(*frames):
    df = pl.concat([pl.DataFrame(f) for f in frames], rechunk=False)
    assert df.n_chunks() == len(frames)
    return df


# ---- polars into the engine --------------------------------------------------------------


@pytest.mark.parametrize(
    "series, want",
    [
        (pl.Series("x", [1, 2, 3], pl.Int64), [1, 2, 3]),
        (pl.Series("x", [1, 2, 3], pl.Int32), [1, 2, 3]),
        (pl.Series("x", [0.5, -2.0]), [0.5, -2.0]),
        (pl.Series("x", [True, False, True]), [True, False, True]),
        (chunked_series([1, 2], [3], [4, 5]), [1, 2, 3, 4, 5]),
        (chunked_series([0.25], [1.5, 2.5]), [0.25, 1.5, 2.5]),
        (pl.Series("x", [1, None, 3]).drop_nulls(), [1, 3]),
        (pl.Series("x", [1, None, 3]).fill_null(0), [1, 0, 3]),
    ],
)
def test_polars_series_in(series, want):
    assert run("{x}", series) == want
    assert run("+/ {x}", series) == sum(want)


def test_polars_series_with_nulls_are_refused():
    assert error("{x}", pl.Series("x", [1, None, 3])) == "column 'x' contains 1 null(s); " + NO_MISSING
    # Counted over every chunk, not just the first.
    assert error("{x}", chunked_series([1, 2], [None, None])) == "column 'x' contains 2 null(s); " + NO_MISSING


@pytest.mark.parametrize(
    "frame, want",
    [
        (pl.DataFrame({"a": [1, 2, 3], "b": [10, 20, 30]}), [[1, 10], [2, 20], [3, 30]]),
        (pl.DataFrame({"a": [1.5, 2.5], "b": [-1.0, 0.0]}), [[1.5, -1.0], [2.5, 0.0]]),
        (chunked_frame({"a": [1, 2], "b": [3, 4]}, {"a": [5], "b": [6]}), [[1, 3], [2, 4], [5, 6]]),
    ],
)
def test_polars_frames_in(frame, want):
    assert run("{t}", frame) == want
    assert run("+/ {t}", frame) == [sum(c) for c in zip(*want)]
    assert run("1 + {t}", frame) == [[v + 1 for v in r] for r in want]


def test_polars_frame_with_nulls_is_refused():
    msg = error("{t}", pl.DataFrame({"a": [1, 2], "b": [None, 4]}))
    assert msg.startswith("column 'b' ") and msg.endswith(NO_MISSING)


# ---- duckdb into the engine --------------------------------------------------------------

SQL = "select i::double as a, (i * 0.5)::double as b from range(1, 6) t(i)"
ROWS = [[float(i), i * 0.5] for i in range(1, 6)]


@pytest.mark.parametrize(
    "make",
    [
        lambda con: con.sql("select i::bigint as a from range(1, 6) t(i)"),
        lambda con: con.sql("select i::bigint as a from range(1, 6) t(i)").to_arrow_table(),
        lambda con: con.sql("select i::bigint as a from range(1, 6) t(i)").to_arrow_reader(2),
    ],
    ids=["relation", "table", "reader"],
)
def test_duckdb_one_column_in(make):
    con = duckdb.connect()
    assert run("{x}", make(con)) == [1, 2, 3, 4, 5]


@pytest.mark.parametrize(
    "make",
    [
        lambda con: con.sql(SQL),
        lambda con: con.sql(SQL).to_arrow_table(),
        lambda con: con.sql(SQL).to_arrow_reader(2),
    ],
    ids=["relation", "table", "reader"],
)
def test_duckdb_tables_in(make):
    con = duckdb.connect()
    assert run("{t}", make(con)) == ROWS
    assert run("+/ {t}", make(con)) == [sum(c) for c in zip(*ROWS)]
    assert run("{t} * 2", make(con)) == [[2 * a, 2 * b] for a, b in ROWS]


def test_duckdb_mixed_columns_are_refused():
    msg = error("{t}", duckdb.connect().sql("select 1::bigint as a, 2.5::double as b"))
    assert msg.startswith("columns disagree: 'a' is int64 but 'b' is float64")


def test_duckdb_many_batches_in():
    con = duckdb.connect()
    reader = con.sql("select i::double as x from range(100000) t(i)").to_arrow_reader(1000)
    assert run("+/ {x}", reader) == float(sum(range(100000)))
    assert run("{t}", con.sql("select i as a, -i as b from range(3000) t(i)").to_arrow_reader(1000))[2999] == [2999, -2999]


def test_duckdb_nulls_are_refused():
    con = duckdb.connect()
    sql = "select (case when i % 2 = 0 then null else i end)::bigint as x from range(6) t(i)"
    assert error("{x}", con.sql(sql)) == "column 'x' contains 3 null(s); " + NO_MISSING
    assert run("{x}", con.sql("select coalesce(x, 0) as x from (" + sql + ")")) == [0, 1, 0, 3, 0, 5]


# ---- the engine's results out to polars and duckdb ---------------------------------------


@pytest.mark.parametrize(
    "src, want, dtype",
    [
        ("i. 5", [0, 1, 2, 3, 4], pl.Int64),
        ("0.5 * i. 3", [0.0, 0.5, 1.0], pl.Float64),
        ("1 0 1 = 1", [True, False, True], pl.Boolean),
    ],
)
def test_results_out_to_polars_and_duckdb(src, want, dtype):
    v = ririvud.compile("j", src).run([], None, False)[0]
    s = pl.Series(v)
    assert s.dtype == dtype and s.to_list() == want and s.null_count() == 0
    assert [r[0] for r in duckdb.from_arrow(v).fetchall()] == want


def test_round_trip_through_polars_and_duckdb():
    k = ririvud.compile("j", "+: {x}")
    v = k.run([chunked_series([1, 2], [3])], None, False)[0]
    s = pl.Series(v)
    assert s.to_list() == [2, 4, 6]
    con = duckdb.connect()
    back = k.run([con.sql("select * from s")], None, False)[0]
    assert back.tolist() == [4, 8, 12]
