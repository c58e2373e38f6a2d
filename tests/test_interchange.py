"""Arrow and array-interface data in and out of runs."""
import gc
import sys

import numpy as np
import pyarrow as pa
import pytest

import ririvud

ident = ririvud.compile("j", "]{y}")


def echo(x):
    return ident.run([x], None, False)[0]


def vorn_error(x):
    with pytest.raises(ririvud.VornError) as e:
        echo(x)
    (msg,) = e.value.args
    return msg


NO_MISSING = "J has no representation for missing values — fill or filter them first (e.g. fill_null/drop_nulls)"
NESTED = "J has no boxed/nested arrays at the data boundary yet — select the numeric columns, or encode it as numbers first"


class Pair:
    """Offers a capsule pair from a callable."""

    def __init__(self, make):
        self.make = make

    def __arrow_c_array__(self, requested_schema=None):
        return self.make()


class Stream:
    def __init__(self, make):
        self.make = make

    def __arrow_c_stream__(self, requested_schema=None):
        return self.make()


class Iface:
    """An object whose whole offer is an array-interface mapping."""

    def __init__(self, iface, keep=None):
        self.__array_interface__ = iface
        self.keep = keep


@pytest.fixture
def pool():
    """Asserts that every Arrow allocation made in the test is given back."""
    gc.collect()
    before = pa.total_allocated_bytes()
    yield
    gc.collect()
    assert pa.total_allocated_bytes() == before


# ---- Arrow arrays in ----------------------------------------------------------------------


@pytest.mark.parametrize(
    "arr, dtype, values",
    [
        (pa.array([1, -2, 3], pa.int64()), "integer", [1, -2, 3]),
        (pa.array([1.5, -2.0], pa.float64()), "float", [1.5, -2.0]),
        (pa.array([True, False, True]), "boolean", [True, False, True]),
        (pa.array([-128, 127], pa.int8()), "integer", [-128, 127]),
        (pa.array([-3, 30000], pa.int16()), "integer", [-3, 30000]),
        (pa.array([-5, 2**31 - 1], pa.int32()), "integer", [-5, 2**31 - 1]),
        (pa.array([255, 0], pa.uint8()), "integer", [255, 0]),
        (pa.array([2**32 - 1, 7], pa.uint32()), "integer", [2**32 - 1, 7]),
        (pa.array([2**63 - 1, 0], pa.uint64()), "integer", [2**63 - 1, 0]),
        (pa.array([0.1, 2.5], pa.float32()), "float", [float(np.float32(0.1)), 2.5]),
        (pa.array([1, 2], pa.timestamp("ms", tz="Europe/Paris")), "integer", [1, 2]),
        (pa.array([-1, 3], pa.date32()), "integer", [-1, 3]),
        (pa.array([86_400_000], pa.date64()), "integer", [86_400_000]),
        (pa.array([5, 6], pa.time32("s")), "integer", [5, 6]),
        (pa.array([7], pa.time64("ns")), "integer", [7]),
        (pa.array([-9, 9], pa.duration("us")), "integer", [-9, 9]),
    ],
)
def test_arrow_types_convert(arr, dtype, values):
    v = echo(arr)
    assert (v.dtype, v.shape, v.tolist()) == (dtype, (len(values),), values)


def test_complex_struct_becomes_complex_vector():
    arr = pa.StructArray.from_arrays([pa.array([1.0, 3.0]), pa.array([2.0, -4.0])], names=["re", "im"])
    v = echo(arr)
    assert v.dtype == "complex" and v.tolist() == [1 + 2j, 3 - 4j]


def test_int64_and_float64_are_borrowed_and_leave_as_they_came():
    # A slice borrows from its own first element; exporting it again hands out that memory.
    base = pa.array(list(range(100)), pa.int64())
    part = base.slice(10, 5)
    v = echo(part)
    assert v.tolist() == list(range(10, 15))
    out = pa.array(v)
    assert out.buffers()[1].address == part.buffers()[1].address + 10 * 8
    f = pa.array(np.linspace(0, 1, 1000))
    assert pa.array(echo(f)).buffers()[1].address == f.buffers()[1].address


@pytest.mark.parametrize(
    "arr, msg",
    [
        (pa.array([1, None, 3, None]), "the input contains 2 null(s); " + NO_MISSING),
        (pa.array([None, None], pa.null()), "the input holds nothing but nulls; " + NO_MISSING),
        (
            pa.array([1, 2**64 - 1], pa.uint64()),
            "the input holds 18446744073709551615, which does not fit a 64-bit signed integer; J has no unsigned "
            "64-bit type — rescale or cast the column first",
        ),
        (pa.array(["a", "b"]), "the input is a string column; " + NESTED),
        (pa.array([b"a"], pa.large_binary()), "the input is a binary column; " + NESTED),
        (pa.array([[1], [2, 3]]), "the input is a list column; " + NESTED),
        (pa.array(["x", "y"]).dictionary_encode(), None),
        (pa.array([1, 2], pa.decimal128(10, 2)), "the input is decimal(10,2); decimal columns are not supported yet"),
        (pa.array(np.array([1, 2], np.float16)), "the input is Float16; that Arrow type is not supported yet"),
        (
            pa.table({"z": pa.StructArray.from_arrays([pa.array([1.0], pa.float32()), pa.array([2.0], pa.float32())],
                                                      names=["re", "im"])}),
            "column 'z' is a struct column; " + NESTED,
        ),
        (
            pa.StructArray.from_arrays([pa.array([1.0, 2.0]), pa.array([2.0, None])], names=["re", "im"]),
            "the input has nulls in its re/im children; fill or filter them first",
        ),
    ],
)
def test_arrow_refusals(arr, msg, pool):
    got = vorn_error(arr)
    if msg is None:
        assert got.endswith("; " + NESTED) and got.startswith("the input is ")
    else:
        assert got == msg


def test_nulls_are_counted_over_a_slice_only():
    arr = pa.array([None, 1, 2, None, 3])
    assert echo(arr.slice(1, 2)).tolist() == [1, 2]
    assert vorn_error(arr.slice(2, 3)) == "the input contains 1 null(s); " + NO_MISSING


# ---- tables, record batches and streams ---------------------------------------------------


def test_record_batch_is_a_column_major_table_joined_lazily():
    rb = pa.record_batch({"a": [1.0, 2.0, 3.0], "b": [10.0, 20.0, 30.0]})
    joins = ririvud.joins_made()
    v = echo(rb)
    assert ririvud.joins_made() == joins
    assert v.shape == (3, 2) and v.dtype == "float"
    assert v.tolist() == [[1.0, 10.0], [2.0, 20.0], [3.0, 30.0]]
    row1 = ririvud.compile("j", "{. }. {y}").run([rb], None, False)[0]
    assert row1.tolist() == [2.0, 20.0]


def test_table_chunks_are_read_through_the_stream():
    t = pa.concat_tables([pa.table({"a": [1, 2], "b": [3, 4]}), pa.table({"a": [5], "b": [6]})])
    assert t.column("a").num_chunks == 2
    assert echo(t).tolist() == [[1, 3], [2, 4], [5, 6]]
    assert echo(pa.chunked_array([[1.5], [2.5, 3.5], []])).tolist() == [1.5, 2.5, 3.5]


@pytest.mark.parametrize(
    "table, shape, dtype, values",
    [
        (pa.table({"x": [1, 2]}), (2,), "integer", [1, 2]),
        (pa.table({"z_re": [1.0, 2.0], "z_im": [3.0, 4.0]}), (2,), "complex", [1 + 3j, 2 + 4j]),
        (pa.table({"im": [1.0], "re": [2.0]}), (1, 2), "float", [[1.0, 2.0]]),
        (pa.table({"z_re": [1.0], "w_im": [2.0]}), (1, 2), "float", [[1.0, 2.0]]),
        (
            pa.table({"t": pa.array([1], pa.timestamp("s")), "u": pa.array([2], pa.timestamp("ns", tz="UTC"))}),
            (1, 2),
            "integer",
            [[1, 2]],
        ),
        (
            pa.table({"z": pa.StructArray.from_arrays([pa.array([1.0]), pa.array([2.0])], names=["re", "im"]),
                      "w_re": [5.0], "w_im": [6.0]}),
            (1, 2),
            "complex",
            [[1 + 2j, 5 + 6j]],
        ),
    ],
)
def test_table_shapes(table, shape, dtype, values):
    v = echo(table)
    if isinstance(v, ririvud.Value):
        assert (v.shape, v.dtype, v.tolist()) == (shape, dtype, values)
    else:
        assert shape == () and v == values


def test_zero_column_table_keeps_its_rows():
    t = pa.table({"a": [1, 2, 3, 4, 5]}).drop_columns(["a"])
    assert t.num_rows == 5
    v = echo(t)
    assert v.shape == (5, 0) and v.dtype == "integer"


def test_columns_of_different_kinds_disagree():
    msg = vorn_error(pa.table({"a": [1, 2], "b": [1.5, 2.5]}))
    assert msg == (
        "columns disagree: 'a' is int64 but 'b' is float64; cast explicitly (e.g. a.cast(Float64)) — automatic "
        "promotion can silently damage values above 2^53"
    )
    msg = vorn_error(pa.table({"ok": [True], "s": ["x"]}))
    assert msg == "column 's' is a string column; " + NESTED
    msg = vorn_error(pa.table({"k": pa.array([None], pa.null())}))
    assert msg == "column 'k' holds nothing but nulls; " + NO_MISSING


def test_empty_streams_give_integer_data():
    schema = pa.schema([("a", pa.string()), ("b", pa.float64())])
    v = echo(pa.RecordBatchReader.from_batches(schema, []))
    assert (v.shape, v.dtype) == ((0, 2), "integer")
    one = pa.schema([("a", pa.float64())])
    v = echo(pa.RecordBatchReader.from_batches(one, []))
    assert (v.shape, v.dtype) == ((0,), "float")  # a declared type the engine takes is kept
    v = echo(pa.chunked_array([], pa.string()))
    assert (v.shape, v.dtype) == ((0,), "integer")


def test_a_failing_stream_reports_its_error(pool):
    schema = pa.schema([("a", pa.int64())])

    def batches():
        yield pa.record_batch({"a": [1, 2]})
        raise ValueError("producer gave up")

    msg = vorn_error(pa.RecordBatchReader.from_batches(schema, batches()))
    assert msg.startswith("the Arrow stream failed: ") and "producer gave up" in msg


# ---- the capsule protocol -----------------------------------------------------------------


def test_capsules_in_the_wrong_order():
    arr = pa.array([1, 2])

    def swapped():
        s, a = arr.__arrow_c_array__()
        return a, s

    assert vorn_error(Pair(swapped)) == "expected an Arrow 'arrow_schema' capsule, got 'arrow_array'"


def test_malformed_capsule_results_raise_python_errors():
    arr = pa.array([1])
    with pytest.raises(TypeError):
        echo(Pair(lambda: [1, 2]))
    with pytest.raises(ValueError):
        echo(Pair(lambda: arr.__arrow_c_array__() + (None,)))
    with pytest.raises(TypeError):
        echo(Pair(lambda: (arr.__arrow_c_array__()[0], 5)))
    with pytest.raises(TypeError):
        echo(Stream(lambda: arr.__arrow_c_array__()))
    wrong = Stream(lambda: arr.__arrow_c_array__()[0])
    assert vorn_error(wrong) == "expected an Arrow 'arrow_array_stream' capsule, got 'arrow_schema'"


def test_producer_exceptions_pass_through():
    class Boom(Exception):
        pass

    def boom():
        raise Boom("no")

    with pytest.raises(Boom):
        echo(Pair(boom))

    class Hidden:
        @property
        def __arrow_c_array__(self):
            raise RuntimeError("looking is not allowed")

    with pytest.raises(TypeError, match="cannot pass a Hidden to ririvud"):
        echo(Hidden())


def test_array_method_wins_over_stream():
    calls = []

    class Both:
        def __arrow_c_array__(self, requested_schema=None):
            calls.append("array")
            return pa.array([1, 2]).__arrow_c_array__()

        def __arrow_c_stream__(self, requested_schema=None):
            calls.append("stream")
            return pa.chunked_array([[9]]).__arrow_c_stream__()

    assert echo(Both()).tolist() == [1, 2]
    assert calls == ["array"]


def test_structures_are_moved_out_of_their_capsules(pool):
    caps = pa.array([4, 5, 6]).__arrow_c_array__()
    v = echo(Pair(lambda: caps))
    assert v.tolist() == [4, 5, 6]
    # The capsules now hold released structures: reading them again is refused, not a crash.
    msg = vorn_error(Pair(lambda: caps))
    assert msg.startswith("Arrow data could not be read: ")
    del caps, v
    stream = pa.table({"a": [1]}).__arrow_c_stream__()
    echo(Stream(lambda: stream))
    assert vorn_error(Stream(lambda: stream)) == "the Arrow stream was already released"


def test_borrowed_arrow_memory_lives_until_the_last_user_goes(pool):
    before = pa.total_allocated_bytes()
    arr = pa.array(range(100_000), pa.int64())
    held = pa.total_allocated_bytes() - before
    assert held >= 800_000
    v = echo(arr)
    del arr
    gc.collect()
    assert pa.total_allocated_bytes() - before >= held  # the engine still reads it
    doubled = ririvud.compile("j", "+: {y}").run([v], None, False)[0]
    assert doubled.tolist()[:3] == [0, 2, 4]
    out = pa.array(v)
    del v
    gc.collect()
    assert pa.total_allocated_bytes() - before >= held  # now the exported array keeps it
    del out, doubled
    gc.collect()
    assert pa.total_allocated_bytes() == before


def test_large_results_keep_their_blocks_while_anything_reads_them(pool):
    # 40 MB results: blocks that large are kept for reuse once given back, and must not be
    # reused while an exported array still reads one.
    x = np.arange(5 * 2**20, dtype=np.float64)
    neg = ririvud.compile("j", "- {y}")
    first = neg.run([x], None, False)[0]
    out = pa.array(first)
    address = out.buffers()[1].address
    del first
    gc.collect()
    later = [neg.run([x + k], None, False)[0] for k in (1, 2, 3)]
    assert all(pa.array(v).buffers()[1].address != address for v in later)
    assert np.array_equal(out.to_numpy(), -x)
    for k, v in zip((1, 2, 3), later):
        assert np.array_equal(pa.array(v).to_numpy(), -(x + k))
    del out, later
    gc.collect()
    again = neg.run([x], None, False)[0]
    assert np.array_equal(pa.array(again).to_numpy(), -x)


def test_failed_imports_release_everything(pool):
    for bad in [
        pa.table({"a": [1, 2], "b": [1.5, 2.5]}),
        pa.chunked_array([[1, 2], [None]]),
        pa.table({"a": [1], "s": ["x"]}),
        pa.record_batch({"x": pa.array([1, None])}),
    ]:
        with pytest.raises(ririvud.VornError):
            echo(bad)
        del bad


def test_owner_reference_is_given_back():
    class Owner:
        def __init__(self, arr):
            self.arr = arr

        def __arrow_c_array__(self, requested_schema=None):
            return self.arr.__arrow_c_array__()

    o = Owner(pa.array([1.0, 2.0]))
    base = sys.getrefcount(o)
    v = echo(o)
    assert sys.getrefcount(o) > base  # the borrowed column holds its owner
    del v
    gc.collect()
    assert sys.getrefcount(o) == base
    o2 = Owner(pa.array([True]))
    base2 = sys.getrefcount(o2)
    v2 = echo(o2)  # booleans are copied: nothing holds the owner
    assert sys.getrefcount(o2) == base2 and v2.tolist() == [True]


# ---- the array interface ------------------------------------------------------------------


def test_c_contiguous_block_is_borrowed():
    a = np.arange(6, dtype=np.int64).reshape(2, 3)
    v = echo(a)
    assert v.shape == (2, 3) and v.tolist() == [[0, 1, 2], [3, 4, 5]]
    a[0, 0] = 99  # the engine reads the producer's memory in place
    assert v.tolist()[0][0] == 99


def test_fortran_order_is_taken_as_it_lies():
    a = np.asfortranarray(np.arange(6, dtype=np.float64).reshape(2, 3))
    made = ririvud.layouts_made()
    v = echo(a)
    assert v.tolist() == a.tolist()
    assert ririvud.layouts_made() == made + 1
    t = np.arange(12, dtype=np.int64).reshape(3, 4).T
    assert echo(t).tolist() == t.tolist()
    assert ririvud.compile("j", "+/ {y}").run([t], None, False)[0].tolist() == t.sum(axis=0).tolist()
    a3 = np.asfortranarray(np.arange(24.0).reshape(2, 3, 4))
    assert echo(a3).tolist() == a3.tolist()


@pytest.mark.parametrize(
    "a, dtype, values",
    [
        (np.array(5), None, 5),
        (np.array(2.5), None, 2.5),
        (np.array([1, 2], np.int8), "integer", [1, 2]),
        (np.array([-1, 2], np.int16), "integer", [-1, 2]),
        (np.array([-1, 2], np.int32), "integer", [-1, 2]),
        (np.array([65535], np.uint16), "integer", [65535]),
        (np.array([2**32 - 1], np.uint32), "integer", [2**32 - 1]),
        (np.array([2**63 - 1], np.uint64), "integer", [2**63 - 1]),
        (np.array([0.5], np.float32), "float", [0.5]),
        (np.array([1 + 2j, 3j]), "complex", [1 + 2j, 3j]),
        (np.array([True, False]), "boolean", [True, False]),
        (np.zeros((0, 3)), "float", []),
        (np.bool_(True), None, True),
        (np.int64(-7), None, -7),
    ],
)
def test_array_interface_types(a, dtype, values):
    v = echo(a)
    if dtype is None:
        assert v == values and type(v) is type(values)
    else:
        assert (v.dtype, v.tolist(), v.shape) == (dtype, values, a.shape)


def result_or_error(x):
    try:
        v = echo(x)
    except ririvud.VornError as e:
        return "error", e.args
    if not hasattr(v, "tolist"):
        return type(v), v
    return v.shape, v.dtype, v.tolist()


@pytest.mark.parametrize(
    "a",
    [
        np.arange(6, dtype=np.int64).reshape(2, 3),
        np.asfortranarray(np.arange(6.0).reshape(3, 2)),
        np.asfortranarray(np.arange(6, dtype=np.int32).reshape(1, 6, 1)),
        np.arange(6, dtype=np.int64).reshape(2, 3).T[:, :1],
        np.array(5, np.uint8),
        np.zeros((0, 2), np.int16),
        np.array([2**63, 1], np.uint64),
        np.array([1, 0, 1], np.bool_),
        np.array([1j, -0.0]),
        np.arange(10.0)[1::3],
        np.array([1.0], ">f8"),
        np.array([1], np.complex64),
        np.array(["ab"]),
        np.array([-3, 4], np.int8),
        np.array([200], np.uint8),
        np.array([-1, 2], np.longlong),
        np.array([2**64 - 1], np.ulonglong),
        np.array([7], np.uintc),
        np.array([1.5], np.longdouble),
        np.array([1j], np.clongdouble),
        np.array([1.5], np.float16),
        np.array(["2020-01-01"], "datetime64[D]"),
        np.zeros(2, [("a", np.int64)]),
        np.frombuffer(np.arange(3, dtype=np.int64).tobytes() + b"\0", np.int64, 2, 1),
        np.broadcast_to(np.arange(3), (2, 3)),
        np.arange(4.0).reshape(2, 2)[:, ::-1],
    ],
)
def test_numpy_arrays_read_as_through_their_interface(a):
    # Exact NumPy arrays take a shorter way in; it must agree with the general one.
    assert result_or_error(a) == result_or_error(Iface(a.__array_interface__, a))


def _readonly(a):
    a.setflags(write=False)
    return a


class Listed(list):
    pass


@pytest.mark.parametrize(
    "items",
    [
        [],
        [np.arange(3.0), np.arange(3), _readonly(np.arange(2.0))],
        [np.zeros(0), np.zeros((2, 0), np.int64)],
        [np.arange(3.0), 2, np.arange(2)],  # an item that is no array between two
        [np.array([1.0], ">f8"), np.arange(3)],  # one the shorter way leaves to the general one
        [np.arange(3), np.arange(6.0)[::2], np.asfortranarray(np.arange(6.0).reshape(2, 3))],
        [np.arange(2), np.array([2**63, 1], np.uint64)],  # refused on the shorter way
        [np.array([1, 2], np.int32), np.array([True])],
        Listed([np.arange(3.0), np.arange(3)]),
    ],
)
def test_a_list_of_arrays_reads_as_the_tuple_of_them(items):
    # Lists of NumPy arrays are read in place; they must give what the same values in a tuple give.
    k = ririvud.compile("j", " ; ".join(f"{{a{i}}}" for i in range(len(items))) or "0")

    def outcome(values):
        try:
            return k.run(values, None, True)[1]
        except ririvud.VornError as e:
            return "error", e.args

    assert outcome(items) == outcome(tuple(items))


def test_bool_bytes_other_than_zero_are_true():
    mem = np.array([0, 2, 1], np.uint8)
    v = echo(Iface({"shape": (3,), "typestr": "|b1", "data": (mem.ctypes.data, False)}, mem))
    assert v.tolist() == [False, True, True]


@pytest.mark.parametrize("n", [1, 31, 32, 33, 127, 128, 129, 1000, 200_003])
@pytest.mark.parametrize("where", ["first", "middle", "last"])
@pytest.mark.parametrize("byte", [2, 255])
def test_numpy_bool_bytes_other_than_zero_or_one_count_as_true(n, where, byte):
    # The bytes are checked in blocks (and chunks on the pool): a stray byte anywhere, in a block
    # or in the tail after the last one, makes the import read every nonzero byte as 1.
    mem = (np.arange(n) % 3 == 0).astype(np.uint8)
    at = {"first": 0, "middle": n // 2, "last": n - 1}[where]
    mem[at] = byte
    a = mem.view(np.bool_)
    want = mem != 0
    v = echo(a)
    assert v.dtype == "boolean" and v.tolist() == want.tolist()
    got = [ririvud.compile("j", f"{f} {{y}}").run([a], None, False)[0] for f in ("+/", "*./", "+./", "+/ 1 = ")]
    assert got == [int(want.sum()), bool(want.all()), bool(want.any()), int(want.sum())]


@pytest.mark.parametrize("byte", [0, 1, 2, 255])
def test_numpy_bool_atom_of_any_byte(byte):
    a = np.array(byte, np.uint8).view(np.bool_)
    assert echo(a) is (byte != 0)


def test_numpy_bool_strided_and_empty():
    assert vorn_error((np.arange(10) % 2 == 0)[::2]) == NOT_CONTIGUOUS
    v = echo(np.zeros((3, 0), np.bool_))
    assert (v.dtype, v.shape) == ("boolean", (3, 0))


def test_empty_block_with_null_address():
    v = echo(Iface({"shape": (2, 0), "typestr": "<f8", "data": (0, False)}))
    assert v.shape == (2, 0)
    assert vorn_error(Iface({"shape": (2,), "typestr": "<f8", "data": (0, False)})) == "array reports a null data pointer"


def iface_error(typestr, shape=(2,), strides=None, data=None, mem=None):
    mem = np.zeros(4, np.uint64) if mem is None else mem
    d = {"shape": shape, "typestr": typestr, "data": (mem.ctypes.data, False) if data is None else data}
    if strides is not None:
        d["strides"] = strides
    return vorn_error(Iface(d, mem))


UNSUPPORTED = (
    "cannot read an array of dtype '{}' as array data; that element type is not supported yet (supported: bool, "
    "8/16/32/64-bit integers, 32/64-bit floats, complex128)"
)
NOT_CONTIGUOUS = "array is not contiguous (a transposed or sliced view?); make it contiguous first, e.g. numpy's .copy()"


def test_array_interface_refusals():
    assert vorn_error(np.arange(10)[::2]) == NOT_CONTIGUOUS
    assert iface_error("<i8", shape=(2, 1), strides=(8, 24)) == NOT_CONTIGUOUS
    assert vorn_error(np.array([1.0], ">f8")) == (
        "array dtype '>f8' has the wrong byte order; byte-swapped data is not supported yet"
    )
    assert vorn_error(np.array([1], np.complex64)) == UNSUPPORTED.format("<c8")
    assert vorn_error(np.array([1], np.float16)) == UNSUPPORTED.format("<f2")
    assert vorn_error(np.array(["2020-01-01"], "datetime64[D]")) == UNSUPPORTED.format("<M8[D]")
    assert vorn_error(np.array([1, "a"], object)).startswith("this array's dtype is object: its memory holds pointers")
    assert iface_error("<") == "unreadable dtype '<'"
    assert iface_error("<i") == "unreadable dtype '<i'"
    assert iface_error("<u8", mem=np.array([2**63, 0], np.uint64)) == (
        "the input holds 9223372036854775808, which does not fit a 64-bit signed integer; J has no unsigned 64-bit "
        "type — rescale or cast the column first"
    )
    buf = np.zeros(17, np.uint8)
    odd = np.frombuffer(buf.data, np.int64, 2, offset=1)
    assert vorn_error(odd).startswith("array's memory is not aligned for its element type")
    assert iface_error("<i8", data=memoryview(b"12345678")) == (
        "this array exposes its memory as a buffer object rather than an address; copy it first (e.g. numpy's .copy())"
    )


class Retold(np.ndarray):
    """A NumPy array whose interface is rewritten by `tell` from the true one."""

    tell = staticmethod(lambda d: d)

    @property
    def __array_interface__(self):
        return type(self).tell(dict(self.view(np.ndarray).__array_interface__))


OUTSIDE = "the array interface describes memory outside what the object holds; copy it first (e.g. numpy's .copy())"


@pytest.mark.parametrize(
    "tell, expected",
    [
        (lambda d: d, [0, 1, 2, 3]),
        (lambda d: {**d, "shape": (5,)}, OUTSIDE),
        (lambda d: {**d, "shape": (2**20,)}, OUTSIDE),
        (lambda d: {**d, "data": (d["data"][0] + 8, False)}, OUTSIDE),
        (lambda d: {**d, "data": (d["data"][0] - 8, False)}, OUTSIDE),
        (lambda d: {**d, "shape": (2,)}, [0, 1]),
        (lambda d: {**d, "shape": (0,), "data": (8, False)}, []),
    ],
)
def test_an_address_is_checked_against_the_memory_the_object_exports(tell, expected):
    # The interface's address is the producer's word; the buffer protocol tells where the
    # object's memory really is, and a claim past it would read memory the object does not own.
    cls = type("Told", (Retold,), {"tell": staticmethod(tell)})
    a = np.arange(4, dtype=np.int64).view(cls)
    if isinstance(expected, str):
        assert vorn_error(a) == expected
    else:
        assert echo(a).tolist() == expected


@pytest.mark.parametrize(
    "a",
    [
        np.arange(12, dtype=np.int64)[3:9],
        np.asfortranarray(np.arange(6.0).reshape(2, 3)),
        np.arange(12, dtype=np.int32).reshape(3, 4)[1:],
        np.zeros((2, 0)),
    ],
)
def test_honest_numpy_subclasses_still_borrow(a):
    sub = a.view(type("Plain", (np.ndarray,), {}))
    v = echo(sub)
    assert (v.shape, v.tolist()) == (a.shape, a.tolist())


def test_plus_sign_before_item_size_is_read():
    mem = np.array([3, 4], np.int64)
    assert echo(Iface({"shape": [2], "typestr": "<i+8", "data": (mem.ctypes.data, True)}, mem)).tolist() == [3, 4]


def test_array_interface_python_errors():
    mem = np.zeros(2)
    with pytest.raises(KeyError):
        echo(Iface({"typestr": "<f8", "data": (mem.ctypes.data, False)}))
    with pytest.raises(TypeError):
        echo(Iface({"shape": "2", "typestr": "<f8", "data": (mem.ctypes.data, False)}))
    with pytest.raises(TypeError):
        echo(Iface({"shape": (2,), "typestr": b"<f8", "data": (mem.ctypes.data, False)}))
    with pytest.raises(OverflowError):
        echo(Iface({"shape": (-1,), "typestr": "<f8", "data": (mem.ctypes.data, False)}))
    with pytest.raises(OverflowError):
        echo(Iface({"shape": (2,), "typestr": "<f8", "strides": (2**64,), "data": (mem.ctypes.data, False)}))


def test_numpy_owner_is_held_while_borrowed_and_given_back():
    a = np.arange(1000, dtype=np.float64)
    base = sys.getrefcount(a)
    v = echo(a)
    assert sys.getrefcount(a) == base + 1
    caps = v.__arrow_c_array__()
    del v
    assert sys.getrefcount(a) == base + 1  # the unconsumed capsules share the buffer
    del caps
    assert sys.getrefcount(a) == base
    v = echo(a)
    out = pa.array(v)
    assert out.buffers()[1].address == a.ctypes.data
    del v
    assert sys.getrefcount(a) == base + 1
    del out
    gc.collect()
    assert sys.getrefcount(a) == base
    echo(np.arange(5, dtype=np.int32))  # copied: no reference kept
    small = np.arange(5, dtype=np.int32)
    b2 = sys.getrefcount(small)
    w = echo(small)
    assert sys.getrefcount(small) == b2 and w.tolist() == [0, 1, 2, 3, 4]


@pytest.mark.parametrize(
    "middle",
    [np.array([7, 8], np.int32), np.array([True, False]), np.array([0.25], np.float32), 9, [1.5, 2.5]],
)
def test_arguments_of_one_run_keep_their_places(middle):
    # Borrowed, converted and plain arguments side by side, each in its own place.
    a, c = np.arange(3, dtype=np.int64), np.array([0.5, 1.5])
    k = ririvud.compile("j", "{x} ; {y} ; {z}")
    got = k.run([a, middle, c], None, False)[0]
    assert got.tolist() == [a.tolist(), np.asarray(middle).tolist(), c.tolist()]


def test_a_failed_argument_gives_back_the_ones_before_it():
    a = np.arange(3, dtype=np.float64)
    base = sys.getrefcount(a)
    k = ririvud.compile("j", "{x} , {y}")
    with pytest.raises(ririvud.VornError, match="dtype '<U2'"):
        k.run([a, np.array(["ab"])], None, False)
    assert sys.getrefcount(a) == base


def test_borrowed_memory_dropped_on_pool_threads_is_given_back():
    # Large enough that the work is split over the pool.
    a = np.arange(1_000_000, dtype=np.float64)
    base = sys.getrefcount(a)
    for src in ["+/ {y}", "2 * {y}", "{y} - 1", "(2 * {y}) + {y}"]:
        r = ririvud.compile("j", src).run([a], None, False)[0]
        del r
    gc.collect()
    echo(1)  # a later call gives back whatever waited for the interpreter lock
    assert sys.getrefcount(a) == base


# ---- export -------------------------------------------------------------------------------


def run_j(src):
    return ririvud.compile("j", src).run([], None, False)[0]


@pytest.mark.parametrize(
    "src, arrow_type, values",
    [
        ("i. 5", pa.int64(), [0, 1, 2, 3, 4]),
        ("0.5 * i. 3", pa.float64(), [0.0, 0.5, 1.0]),
        ("1 0 1 1 0 1 0 1 1 = 1", pa.bool_(), [True, False, True, True, False, True, False, True, True]),
        ("0 $ 1.5", pa.float64(), []),
        ("0 $ 2", pa.int64(), []),
    ],
)
def test_export_of_rank_one_results(src, arrow_type, values):
    out = pa.array(run_j(src))
    assert out.type == arrow_type and out.to_pylist() == values and out.null_count == 0


def test_export_of_complex_is_a_struct_of_re_and_im():
    out = pa.array(run_j("1j2 3j_4 0j0"))
    assert out.type == pa.struct([pa.field("re", pa.float64(), False), pa.field("im", pa.float64(), False)])
    assert out.field("re").to_pylist() == [1.0, 3.0, 0.0]
    assert out.field("im").to_pylist() == [2.0, -4.0, 0.0]


def test_export_of_a_joined_table_column_back_through_arrow():
    rb = pa.record_batch({"a": [1.0, 2.0], "b": [3.0, 4.0]})
    ravel = ririvud.compile("j", ", {y}").run([rb], None, False)[0]
    assert pa.array(ravel).to_pylist() == [1.0, 3.0, 2.0, 4.0]


def test_export_refusals():
    def msg(src):
        with pytest.raises(ririvud.VornError) as e:
            run_j(src).__arrow_c_array__()
        return e.value.args[0]

    assert msg("2 3 $ 1.5") == (
        "cannot export a rank-2 float result through Arrow yet; use .tolist(), or ravel the result first"
    )
    assert msg("2 2 $ 'abcd'").startswith("cannot export a rank-2 character result")
    assert msg("'a' ; 1") == "cannot export a rank-1 boxed result through Arrow yet; use .tolist()"
    assert msg("2 2 $ 1r3") == (
        "Arrow has no carrier for rational values; use .tolist() for exact Python objects, or convert with `_1 x:` "
        "for machine numbers"
    )
    assert msg("2x ^ 70 71").startswith("Arrow has no carrier for extended values;")


def test_requested_schema_is_accepted_and_ignored():
    v = run_j("i. 3")
    for caps in (v.__arrow_c_array__(None), v.__arrow_c_array__(requested_schema=pa.int8().__arrow_c_schema__())):
        assert pa.Array._import_from_c_capsule(*caps).to_pylist() == [0, 1, 2]
    with pytest.raises(TypeError):
        v.__arrow_c_array__(None, None)
    s, a = v.__arrow_c_array__()
    assert type(s).__name__ == "PyCapsule"
    assert type(v).__arrow_c_array__.__text_signature__ == "($self, requested_schema=None)"


def test_export_keeps_the_engine_buffer_while_the_consumer_holds_it():
    out = pa.array(run_j("i. 100000"))
    gc.collect()
    assert out[99_999].as_py() == 99_999
    children = pa.array(run_j("1j1 2j2"))
    re = children.field("re")
    del children
    gc.collect()
    assert re.to_pylist() == [1.0, 2.0]


def test_values_round_trip_through_pyarrow_and_back():
    v = run_j("1 + i. 4")
    back = echo(pa.array(v))
    assert back == v
    z = run_j("1j2 3j4")
    assert echo(pa.array(z)) == z


# ---- a producer of our own, counting its releases -----------------------------------------

import ctypes  # noqa: E402


class CSchema(ctypes.Structure):
    pass


class CArray(ctypes.Structure):
    pass


SCHEMA_RELEASE = ctypes.CFUNCTYPE(None, ctypes.POINTER(CSchema))
ARRAY_RELEASE = ctypes.CFUNCTYPE(None, ctypes.POINTER(CArray))
CSchema._fields_ = [
    ("format", ctypes.c_char_p), ("name", ctypes.c_char_p), ("metadata", ctypes.c_char_p),
    ("flags", ctypes.c_int64), ("n_children", ctypes.c_int64), ("children", ctypes.c_void_p),
    ("dictionary", ctypes.c_void_p), ("release", SCHEMA_RELEASE), ("private_data", ctypes.c_void_p),
]
CArray._fields_ = [
    ("length", ctypes.c_int64), ("null_count", ctypes.c_int64), ("offset", ctypes.c_int64),
    ("n_buffers", ctypes.c_int64), ("n_children", ctypes.c_int64), ("buffers", ctypes.c_void_p),
    ("children", ctypes.c_void_p), ("dictionary", ctypes.c_void_p), ("release", ARRAY_RELEASE),
    ("private_data", ctypes.c_void_p),
]

capsule_new = ctypes.pythonapi.PyCapsule_New
capsule_new.restype = ctypes.py_object
capsule_new.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_void_p]


class Producer:
    """One int64 array (or whatever the fields say), counting the release of each structure."""

    def __init__(self, values, fmt=b"l", n_buffers=2, length=None):
        self.released = {"schema": 0, "array": 0}
        self.values = np.array(values, np.int64)
        self.bufs = (ctypes.c_void_p * 2)(None, self.values.ctypes.data)

        def rel_schema(p):
            self.released["schema"] += 1
            p.contents.release = SCHEMA_RELEASE()

        def rel_array(p):
            self.released["array"] += 1
            p.contents.release = ARRAY_RELEASE()

        self.rel = (SCHEMA_RELEASE(rel_schema), ARRAY_RELEASE(rel_array))
        self.schema = CSchema(fmt, b"", None, 2, 0, None, None, self.rel[0], None)
        n = len(self.values) if length is None else length
        self.array = CArray(n, 0, 0, n_buffers, 0, ctypes.cast(self.bufs, ctypes.c_void_p), None, None, self.rel[1],
                            None)

    def __arrow_c_array__(self, requested_schema=None):
        return (capsule_new(ctypes.addressof(self.schema), b"arrow_schema", None),
                capsule_new(ctypes.addressof(self.array), b"arrow_array", None))


def test_each_release_is_called_once_and_the_array_lives_with_its_users():
    p = Producer([1, 2, 3])
    v = echo(p)
    assert p.released == {"schema": 1, "array": 0}  # the engine still reads the values
    w = ririvud.compile("j", "+: {y}").run([v], None, False)[0]
    assert w.tolist() == [2, 4, 6]
    caps = v.__arrow_c_array__()
    del v
    gc.collect()
    assert p.released["array"] == 0
    del caps
    gc.collect()
    assert p.released == {"schema": 1, "array": 1}
    assert p.schema.release is None or not p.schema.release  # the capsule kept a zeroed copy


@pytest.mark.parametrize(
    "kw, msg",
    [
        ({"fmt": b"l", "n_buffers": 3}, "Arrow data could not be read: an array of int64 has 3 buffers, expected 2"),
        ({"fmt": b"q"}, "Arrow data could not be read: unknown format string 'q'"),
        ({"fmt": b"b"}, None),
        ({"fmt": b"u"}, "Arrow data could not be read: an array of a string column has 2 buffers, expected 3"),
    ],
)
def test_malformed_producer_data_is_refused_and_released(kw, msg):
    p = Producer([1, 2, 3], **kw)
    if msg is None:
        assert echo(p).tolist() == [True, False, False]  # the bits of 1 read as booleans
    else:
        assert vorn_error(p) == msg
    gc.collect()
    assert p.released == {"schema": 1, "array": 1}


def test_a_python_class_named_like_numpys_array_is_not_read_as_one():
    # In a fresh interpreter, before any real NumPy array is seen.
    import subprocess
    import sys

    code = (
        "import ririvud\n"
        "Fake = type('numpy.ndarray', (), {})\n"
        "try:\n"
        "    ririvud.compile('j', '{x}').run([Fake()], None, False)\n"
        "except TypeError as e:\n"
        "    print('refused', 'cannot pass' in str(e))\n"
    )
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
    assert (out.returncode, out.stdout.strip()) == (0, "refused True")


# Empty inputs keep the type they declare, whichever way they arrive.
@pytest.mark.parametrize(
    "make, shape, dtype",
    [
        (lambda: pa.array([], pa.float64()), (0,), "float"),
        (lambda: pa.chunked_array([], pa.float64()), (0,), "float"),
        (lambda: pa.chunked_array([[]], pa.float64()), (0,), "float"),
        (lambda: pa.chunked_array([], pa.float32()), (0,), "float"),
        (lambda: pa.chunked_array([], pa.bool_()), (0,), "boolean"),
        (lambda: pa.chunked_array([], pa.int8()), (0,), "integer"),
        (lambda: pa.chunked_array([], pa.timestamp("s")), (0,), "integer"),
        (lambda: pa.RecordBatchReader.from_batches(pa.schema([("a", pa.float64())]), []), (0,), "float"),
        (lambda: pa.table({"a": pa.array([], pa.float64())}), (0,), "float"),
        (lambda: pa.table({"a": pa.array([], pa.float64())}).to_batches(), None, None),
        (lambda: pa.table({"a": pa.array([], pa.float64()), "b": pa.array([], pa.float64())}), (0, 2), "float"),
        (lambda: pa.RecordBatchReader.from_batches(pa.schema([("z_re", pa.float64()), ("z_im", pa.float64())]), []),
         (0,), "complex"),
        (lambda: pa.chunked_array([], pa.struct([("re", pa.float64()), ("im", pa.float64())])), (0,), "complex"),
    ],
)
def test_empty_inputs_keep_their_declared_type(make, shape, dtype):
    x = make()
    if isinstance(x, list):  # a table without batches: nothing to pass
        assert x == []
        return
    v = echo(x)
    assert (v.shape, v.dtype) == (shape, dtype)


def test_empty_streams_of_types_that_disagree_or_are_refused_stay_integer():
    mixed = pa.schema([("a", pa.int64()), ("b", pa.float64())])
    v = echo(pa.RecordBatchReader.from_batches(mixed, []))
    assert (v.shape, v.dtype) == ((0, 2), "integer")
    with pytest.raises(ririvud.VornError, match="is a string column"):
        echo(pa.array([], pa.string()))  # a chunk is converted, and refused, as before


# NumPy masked arrays: the mask is missing data, which the engine has no way to hold.
@pytest.mark.parametrize(
    "lang, make, msg",
    [
        ("j", lambda: np.ma.array([1, 2, 3], mask=[0, 1, 0]),
         "the input contains 1 masked value(s); J has no representation for missing values — fill or filter them "
         "first (e.g. filled(0) or compressed())"),
        ("apl", lambda: np.ma.array([[1.5, 2], [3, 4]], mask=[[1, 0], [0, 1]]),
         "the input contains 2 masked value(s); APL has no representation for missing values — fill or filter them "
         "first (e.g. filled(0) or compressed())"),
        ("j", lambda: [np.ma.array([1, 2]), np.ma.masked_equal([0, 5], 0)], "the input contains 1 masked value(s)"),
        ("j", lambda: np.ma.masked, "the input contains 1 masked value(s)"),
    ],
)
def test_masked_values_are_refused(lang, make, msg):
    k = ririvud.compile(lang, "{y}")
    with pytest.raises(ririvud.VornError) as e:
        k.run([make()], None, False)
    assert e.value.args[0].startswith(msg)


def test_masks_with_nothing_masked_pass_as_data():
    for a in (np.ma.array([1, 2, 3]), np.ma.array([1.5, 2.5], mask=[False, False]), np.ma.masked_equal([1, 2], 0)):
        assert echo(a).tolist() == a.data.tolist()


# A requested Arrow type is honoured where every element converts exactly.
@pytest.mark.parametrize(
    "src, arrow_type, values",
    [
        ("0.5 1.25 _2", pa.float32(), [0.5, 1.25, -2.0]),
        ("_ __ 0.25", pa.float32(), [float("inf"), float("-inf"), 0.25]),
        ("1 2 _3", pa.int8(), [1, 2, -3]),
        ("0 255", pa.uint8(), [0, 255]),
        ("9007199254740992 _1", pa.float64(), [2.0**53, -1.0]),
        ("1 0 1", pa.int32(), [1, 0, 1]),
        ("1 0 1", pa.float32(), [1.0, 0.0, 1.0]),
        ("1 0 1 + 0", pa.bool_(), [True, False, True]),
        ("3.0 _4", pa.int16(), [3, -4]),
        ("i. 3", pa.int64(), [0, 1, 2]),
        ("1j2 3", pa.struct([("re", pa.float64()), ("im", pa.float64())]),
         [{"re": 1.0, "im": 2.0}, {"re": 3.0, "im": 0.0}]),
        ("1j2 3", pa.struct([pa.field("re", pa.float64(), False), pa.field("im", pa.float64(), False)]),
         [{"re": 1.0, "im": 2.0}, {"re": 3.0, "im": 0.0}]),
    ],
)
def test_requested_types_are_honoured_when_exact(src, arrow_type, values):
    out = pa.array(run_j(src), type=arrow_type)
    assert out.type == arrow_type and out.to_pylist() == values


def test_nan_is_exact_in_float32():
    got = pa.array(run_j("_. 1"), type=pa.float32()).to_pylist()
    assert np.isnan(got[0]) and got[1] == 1.0


@pytest.mark.parametrize(
    "src, arrow_type, msg",
    [
        ("0.1 0.5", pa.float32(), "cannot export a float result as Arrow type float32: 0.1 does not convert exactly to "
         "float32 (the result leaves as float64 when no type is asked for)"),
        ("1 300", pa.int8(), "cannot export an integer result as Arrow type int8: 300 does not convert exactly to int8 "
         "(the result leaves as int64 when no type is asked for)"),
        ("_1 2", pa.uint64(), "cannot export an integer result as Arrow type uint64: -1 does not convert exactly"),
        ("1 2.5", pa.int64(), "cannot export a float result as Arrow type int64: 2.5 does not convert exactly"),
        ("_. 1", pa.int64(), "cannot export a float result as Arrow type int64: nan does not convert exactly"),
        ("9007199254740993 1", pa.float64(),
         "cannot export an integer result as Arrow type float64: 9007199254740993 does not"),
        ("0 2", pa.bool_(), "cannot export an integer result as Arrow type bool: 2 does not convert exactly to bool"),
        ("1 2", pa.string(), "cannot export an integer result as Arrow type a string column (the result leaves as int64"),
        ("1j2 3", pa.float64(), "cannot export a complex result as Arrow type float64 (the result leaves as a struct of "
         "re/im float64 when no type is asked for)"),
        ("1.5 2", pa.struct([("re", pa.float64()), ("im", pa.float64())]),
         "cannot export a float result as Arrow type a struct of re/im float64 (the result leaves as float64"),
    ],
)
def test_requested_types_that_do_not_fit_are_refused(src, arrow_type, msg):
    with pytest.raises(ririvud.VornError) as e:
        pa.array(run_j(src), type=arrow_type)
    assert e.value.args[0].startswith(msg)


def test_requested_own_type_is_still_borrowed():
    v = run_j("0.5 + i. 100000")
    plain = pa.array(v)
    asked = pa.array(v, type=pa.float64())
    assert asked.buffers()[1].address == plain.buffers()[1].address


def test_a_requested_schema_that_is_no_capsule_is_refused():
    with pytest.raises(ririvud.VornError, match="requested_schema must be an 'arrow_schema' PyCapsule, not int"):
        run_j("i. 3").__arrow_c_array__(5)


# Messages that advise only what helps.
def test_export_refusals_advise_ravel_only_where_it_helps():
    def msg(src):
        with pytest.raises(ririvud.VornError) as e:
            run_j(src).__arrow_c_array__()
        return e.value.args[0]

    assert msg("'a' ; 1") == "cannot export a rank-1 boxed result through Arrow yet; use .tolist()"
    assert msg("2 2 $ 'abcd'") == "cannot export a rank-2 character result through Arrow yet; use .tolist()"
    assert msg("2 2 $ <1") == "cannot export a rank-2 boxed result through Arrow yet; use .tolist()"
    assert msg("2 2 $ 1 0").endswith("; use .tolist(), or ravel the result first")


@pytest.mark.parametrize(
    "value, msg",
    [
        (pa.array([1, None]), "the input contains 1 null(s); APL has no representation for missing values"),
        (pa.array(["a"]), "the input is a string column; APL has no boxed/nested arrays at the data boundary yet"),
        (np.array([2**63], np.uint64),
         "the input holds 9223372036854775808, which does not fit a 64-bit signed integer; APL has no unsigned 64-bit"),
        (pa.array([2**63], pa.uint64()), "the input holds 9223372036854775808, which does not fit a 64-bit signed "
         "integer; APL has no unsigned 64-bit"),
    ],
)
def test_refusals_in_apl_kernels_name_apl(value, msg):
    k = ririvud.compile("apl", "{y}")
    for use in (lambda: k.run([value], None, False), lambda: k.explain([value])):
        with pytest.raises(ririvud.VornError) as e:
            use()
        assert e.value.args[0].startswith(msg)
    with pytest.raises(ririvud.VornError) as e:
        ident.run([value], None, False)
    assert " J has no " in e.value.args[0]


@pytest.mark.parametrize("value", [b"ab", bytearray(b"ab"), memoryview(b"ab")])
def test_buffers_are_refused_by_a_message_that_does_not_claim_them(value):
    with pytest.raises(TypeError) as e:
        echo(value)
    assert str(e.value) == (
        f"cannot pass a {type(value).__name__} to ririvud; supported: bool, int, float, str, nested lists, and anything "
        "carrying Arrow data (Polars, pandas, PyArrow) or the array interface (numpy)"
    )
