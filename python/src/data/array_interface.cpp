// Import through the array-interface protocol: an address, a shape, a type string, strides.
#include <cstring>
#include <optional>

#include "convert.hpp"
#include "data/data.hpp"
#include "data/keep.hpp"
#include "array/fresh.hpp"
#include "limits/limits.hpp"
#include "par/fill.hpp"
#include "par/fold.hpp"
#include "simd/kernels.hpp"

namespace vorn::py::data {

namespace {

using Ints = std::vector<std::int64_t>;

Found fail(const std::string& msg) {
  raise_vorn(msg);
  return Found::Failed;
}

// A sequence of Python ints; a string is not one. `unsigned_` refuses negatives.
std::optional<std::vector<std::uint64_t>> int_list(PyObject* o, const char* what, bool unsigned_) {
  if (PyUnicode_Check(o) || PyBytes_Check(o) || PyByteArray_Check(o)) {
    PyErr_Format(PyExc_TypeError, "the array interface's %s must be a sequence of integers, not %.200s", what,
                 Py_TYPE(o)->tp_name);
    return std::nullopt;
  }
  Ref fast(PySequence_Fast(o, "the array interface's entry must be a sequence of integers"));
  if (!fast) return std::nullopt;
  const Py_ssize_t n = PySequence_Fast_GET_SIZE(fast.get());
  std::vector<std::uint64_t> out;
  out.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* it = PySequence_Fast_GET_ITEM(fast.get(), i);
    if (!PyLong_Check(it)) {
      PyErr_Format(PyExc_TypeError, "the array interface's %s must hold integers, not %.200s", what,
                   Py_TYPE(it)->tp_name);
      return std::nullopt;
    }
    if (unsigned_) {
      // Negative or past 2^63: OverflowError from the conversion itself.
      long long v = PyLong_AsLongLong(it);
      if (v == -1 && PyErr_Occurred()) return std::nullopt;
      if (v < 0) {
        PyErr_Format(PyExc_OverflowError, "the array interface's %s holds a negative length", what);
        return std::nullopt;
      }
      out.push_back(static_cast<std::uint64_t>(v));
    } else {
      long long v = PyLong_AsLongLong(it);
      if (v == -1 && PyErr_Occurred()) return std::nullopt;
      out.push_back(static_cast<std::uint64_t>(v));
    }
  }
  return out;
}

// Steps wrap rather than overflow: strides of blocks too large to exist need only compare.
Ints c_strides(const Shape& shape, std::uint64_t item) {
  Ints s(shape.size());
  std::uint64_t step = item;
  for (std::size_t k = shape.size(); k-- > 0;) {
    s[k] = static_cast<std::int64_t>(step);
    step *= shape[k];
  }
  return s;
}

Ints f_strides(const Shape& shape, std::uint64_t item) {
  Ints s(shape.size());
  std::uint64_t step = item;
  for (std::size_t k = 0; k < shape.size(); ++k) {
    s[k] = static_cast<std::int64_t>(step);
    step *= shape[k];
  }
  return s;
}

// The item size after the byte-order and kind characters: optional '+', decimal digits; 0 if unreadable.
std::uint64_t item_size(std::string_view rest) {
  if (!rest.empty() && rest[0] == '+') rest.remove_prefix(1);
  if (rest.empty()) return 0;
  std::uint64_t n = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') return 0;
    if (n > (UINT64_MAX - 9) / 10) return 0;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

template <class Src>
Src read_at(const char* base, std::uint64_t i) {
  Src x;
  std::memcpy(&x, base + i * sizeof(Src), sizeof x);
  return x;
}

// Into a block that is never zeroed (each chunk faults in the pages it writes), on the pool
// when long: as fast as the copy NumPy's own conversion makes.
template <class Src, class Dst, class Conv>
Data converted(const char* base, std::uint64_t n, Conv conv) {
  array::Fresh<Dst> out(n);
  par::fill_into(
      out.span(),
      [&](std::uint64_t start, std::span<Dst> chunk) {
        for (std::uint64_t i = 0; i < chunk.size(); ++i) chunk[i] = conv(read_at<Src>(base, start + i));
        return true;
      },
      par::LIGHT_PARALLEL_MIN);
  return Data(std::move(out).into_buf());
}

// Whether any of n bytes is neither 0 nor 1: a vector-wide or per block, chunks on the pool.
bool bytes_above_one(const std::uint8_t* x, std::uint64_t n) {
  if (n == 0) return false;
  const auto& k = simd::kernels();
  return *par::try_fold_chunks(
      x, n, [&](const std::uint8_t* p, std::uint64_t m) { return std::optional<bool>(k.any_above_one(p, m)); },
      [](bool l, bool r) { return std::optional<bool>(l || r); });
}

template <class Src, class Dst>
Data widened(const char* base, std::uint64_t n) {
  return converted<Src, Dst>(base, n, [](Src x) { return static_cast<Dst>(x); });
}

template <class T>
Data borrowed(PyObject* owner, const char* base, std::uint64_t n) {
  if (n == 0) return Data(std::vector<T>{});
  return Data(array::Buf<T>::foreign(keep_alive(owner), reinterpret_cast<const T*>(base), n));
}

Found import_elements(char kind, std::uint64_t size, std::string_view typestr, Shape shape, bool fortran,
                      const char* base, std::uint64_t count, PyObject* obj, std::optional<Array>& out);

enum class Inside { Yes, No, Unknown };

// Whether bytes [address, address + bytes) lie in the memory obj exports through the buffer
// protocol. Unknown for an object that exports none: the interface alone names no owner and no
// length, so its address cannot be checked.
Inside inside_export(PyObject* obj, std::uint64_t address, unsigned __int128 bytes) {
  if (!PyObject_CheckBuffer(obj)) return Inside::Unknown;
  Py_buffer view;
  if (PyObject_GetBuffer(obj, &view, PyBUF_RECORDS_RO) != 0) {
    PyErr_Clear();
    return Inside::Unknown;
  }
  const auto start = reinterpret_cast<std::uintptr_t>(view.buf);
  __int128 lo = start, hi = static_cast<__int128>(start) + view.len;
  if (view.strides) {
    hi = static_cast<__int128>(start) + view.itemsize;
    for (int k = 0; k < view.ndim; ++k) {
      if (view.shape[k] == 0) {
        hi = lo;
        break;
      }
      const __int128 reach = static_cast<__int128>(view.shape[k] - 1) * view.strides[k];
      (reach < 0 ? lo : hi) += reach;
    }
  }
  PyBuffer_Release(&view);
  const __int128 first = address, last = static_cast<__int128>(address) + static_cast<__int128>(bytes);
  return first >= lo && last <= hi ? Inside::Yes : Inside::No;
}

}  // namespace

Found import_array_interface(PyObject* iface, PyObject* obj, Array& out) {
  Ref shape_o(PyObject_GetItem(iface, Ref(PyUnicode_FromString("shape")).get()));
  if (!shape_o) return Found::Failed;
  auto shape_v = int_list(shape_o.get(), "shape", true);
  if (!shape_v) return Found::Failed;
  Shape shape(shape_v->begin(), shape_v->end());

  Ref type_o(PyObject_GetItem(iface, Ref(PyUnicode_FromString("typestr")).get()));
  if (!type_o) return Found::Failed;
  if (!PyUnicode_Check(type_o.get())) {
    PyErr_Format(PyExc_TypeError, "the array interface's typestr must be a str, not %.200s",
                 Py_TYPE(type_o.get())->tp_name);
    return Found::Failed;
  }
  Py_ssize_t tlen = 0;
  const char* tc = PyUnicode_AsUTF8AndSize(type_o.get(), &tlen);
  if (!tc) return Found::Failed;
  const std::string typestr(tc, static_cast<std::size_t>(tlen));

  // Checked before anything is read or allocated: the shape is only the producer's word.
  auto counted = limits::elements(shape, Span{});
  if (!counted) return fail(std::string(label(ErrorKind::Limit)) + ": " + counted.error().msg);
  const std::uint64_t count = *counted;

  const Py_ssize_t chars = PyUnicode_GET_LENGTH(type_o.get());
  const Py_UCS4 second = chars >= 2 ? PyUnicode_READ_CHAR(type_o.get(), 1) : 0;
  if (chars < 2) return fail("unreadable dtype '" + typestr + "'");
  if (second == 'O')
    return fail(
        "this array's dtype is object: its memory holds pointers to Python objects, not numbers — convert it to a "
        "numeric dtype first (e.g. numpy's .astype('int64') or .astype('float64'))");
  if (chars == 2) return fail("unreadable dtype '" + typestr + "'");
  const Py_UCS4 order = PyUnicode_READ_CHAR(type_o.get(), 0);
  if (order != '<' && order != '=' && order != '|')
    return fail("array dtype '" + typestr + "' has the wrong byte order; byte-swapped data is not supported yet");
  if (second >= 0x80) return fail("unreadable dtype '" + typestr + "'");
  const char kind = static_cast<char>(second);
  const std::uint64_t size = item_size(std::string_view(typestr).substr(2));

  bool fortran = false;
  Ref strides_o(PyObject_GetItem(iface, Ref(PyUnicode_FromString("strides")).get()));
  if (!strides_o && !clear_ordinary_error()) return Found::Failed;
  if (strides_o && strides_o.get() != Py_None) {
    auto st = int_list(strides_o.get(), "strides", false);
    if (!st) return Found::Failed;
    Ints given(st->begin(), st->end());
    if (given != c_strides(shape, size)) {
      if (given == f_strides(shape, size)) fortran = true;
      else return fail("array is not contiguous (a transposed or sliced view?); make it contiguous first, e.g. numpy's .copy()");
    }
  }

  Ref data_o(PyObject_GetItem(iface, Ref(PyUnicode_FromString("data")).get()));
  if (!data_o) return Found::Failed;
  std::uint64_t address = 0;
  {
    PyObject* d = data_o.get();
    bool ok = PyTuple_Check(d) && PyTuple_GET_SIZE(d) == 2 && PyLong_Check(PyTuple_GET_ITEM(d, 0)) &&
              PyBool_Check(PyTuple_GET_ITEM(d, 1));
    if (ok) {
      address = PyLong_AsUnsignedLongLong(PyTuple_GET_ITEM(d, 0));
      if (address == static_cast<std::uint64_t>(-1) && PyErr_Occurred()) {
        PyErr_Clear();
        ok = false;
      }
    }
    if (!ok)
      return fail(
          "this array exposes its memory as a buffer object rather than an address; copy it first (e.g. numpy's "
          ".copy())");
  }

  if (count != 0) {
    if (address == 0) return fail("array reports a null data pointer");
    std::uint64_t align = 1;
    if (kind == 'c' && size == 16) align = 8;
    else if ((kind == 'f' || kind == 'i' || kind == 'u') && (size == 2 || size == 4 || size == 8)) align = size;
    if (address % align != 0)
      return fail(
          "array's memory is not aligned for its element type (a view into an offset buffer?); make an aligned copy "
          "first, e.g. numpy's .copy()");
  }

  // The address is only the producer's word. The memory may belong to the object or, as with
  // NumPy's scalars, to an array the mapping holds under "__ref"; where these export their memory
  // through the buffer protocol, the elements must lie inside one of them, which is then the
  // owner kept alive.
  PyObject* owner = obj;
  Ref ref;
  if (count != 0) {
    ref = Ref(PyObject_GetItem(iface, Ref(PyUnicode_FromString("__ref")).get()));
    if (!ref && !clear_ordinary_error()) return Found::Failed;
    const unsigned __int128 bytes = (unsigned __int128)count * size;
    const Inside own = inside_export(obj, address, bytes);
    const Inside held = ref ? inside_export(ref.get(), address, bytes) : Inside::Unknown;
    if (own != Inside::Yes && held == Inside::Yes) owner = ref.get();
    else if (own == Inside::No || (own == Inside::Unknown && held == Inside::No))
      return fail(
          "the array interface describes memory outside what the object holds; copy it first (e.g. numpy's "
          ".copy())");
  }
  const char* base = reinterpret_cast<const char*>(static_cast<std::uintptr_t>(address));
  std::optional<Array> got;
  const Found f = import_elements(kind, size, typestr, std::move(shape), fortran, base, count, owner, got);
  if (got) out = std::move(*got);
  return f;
}

namespace {

Found import_elements(char kind, std::uint64_t size, std::string_view typestr, Shape shape, bool fortran,
                      const char* base, std::uint64_t count, PyObject* obj, std::optional<Array>& out) {
  std::optional<Data> data;
  if (kind == 'b' && size == 1) {
    // Booleans hold 0 or 1 as a rule, and are then read in place; any other byte counts as 1.
    if (!bytes_above_one(reinterpret_cast<const std::uint8_t*>(base), count)) data = borrowed<std::uint8_t>(obj, base, count);
    else data = converted<std::uint8_t, std::uint8_t>(base, count, [](std::uint8_t b) { return std::uint8_t(b != 0); });
  } else if (kind == 'i' && size == 1) data = widened<std::int8_t, std::int64_t>(base, count);
  else if (kind == 'i' && size == 2) data = widened<std::int16_t, std::int64_t>(base, count);
  else if (kind == 'i' && size == 4) data = widened<std::int32_t, std::int64_t>(base, count);
  else if (kind == 'i' && size == 8) data = borrowed<std::int64_t>(obj, base, count);
  else if (kind == 'u' && size == 1) data = widened<std::uint8_t, std::int64_t>(base, count);
  else if (kind == 'u' && size == 2) data = widened<std::uint16_t, std::int64_t>(base, count);
  else if (kind == 'u' && size == 4) data = widened<std::uint32_t, std::int64_t>(base, count);
  else if (kind == 'u' && size == 8) {
    std::vector<std::int64_t> v(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) {
      const auto x = read_at<std::uint64_t>(base, i);
      if (x >> 63) return fail(too_big("", x));
      v[i] = static_cast<std::int64_t>(x);
    }
    data = Data(std::move(v));
  } else if (kind == 'f' && size == 4) data = widened<float, double>(base, count);
  else if (kind == 'f' && size == 8) data = borrowed<double>(obj, base, count);
  else if (kind == 'c' && size == 16) data = borrowed<array::Complex>(obj, base, count);
  else
    return fail("cannot read an array of dtype '" + std::string(typestr) +
                "' as array data; that element type is not supported yet (supported: bool, 8/16/32/64-bit integers, "
                "32/64-bit floats, complex128)");

  const Layout layout = fortran && shape.size() >= 2 ? Layout::ColMajor : Layout::RowMajor;
  out.emplace(std::move(shape), std::move(*data), layout);
  return Found::Yes;
}

// The leading fields of NumPy's array object and of its dtype: public, and laid out the same in
// NumPy's 1.x and 2.x ABIs. Reading them directly spares each argument an attribute lookup and
// the capsule NumPy builds for `__array_struct__`.
struct NdArrayHead {
  PyObject_HEAD
  char* data;
  int nd;
  Py_intptr_t* dimensions;
  Py_intptr_t* strides;
  PyObject* base;
  PyObject* descr;
  int flags;
};
struct DescrHead {
  PyObject_HEAD
  PyTypeObject* typeobj;
  char kind;
  char type;
  char byteorder;
  char former_flags;
  int type_num;
};
constexpr int C_CONTIGUOUS = 0x1, F_CONTIGUOUS = 0x2;

// The kind and item size of NumPy's built-in type numbers that arrive as they are; none for others.
std::optional<std::pair<char, std::uint64_t>> plain_type(int type_num) {
  switch (type_num) {
    case 0: return std::pair{'b', 1};
    case 1: return std::pair{'i', 1};
    case 2: return std::pair{'u', 1};
    case 3: return std::pair{'i', 2};
    case 4: return std::pair{'u', 2};
    case 5: return std::pair{'i', 4};
    case 6: return std::pair{'u', 4};
    case 7: return std::pair{'i', sizeof(long)};
    case 8: return std::pair{'u', sizeof(long)};
    case 9: return std::pair{'i', sizeof(long long)};
    case 10: return std::pair{'u', sizeof(long long)};
    case 11: return std::pair{'f', 4};
    case 12: return std::pair{'f', 8};
    case 15: return std::pair{'c', 16};
    default: return std::nullopt;
  }
}

}  // namespace

bool is_ndarray(PyObject* obj) {
  static PyTypeObject* ndarray = nullptr;
  PyTypeObject* t = Py_TYPE(obj);
  if (ndarray) return t == ndarray;
  // NumPy's array type is static; a class of that name made in Python is not it.
  if (std::strcmp(t->tp_name, "numpy.ndarray") != 0 || (t->tp_flags & Py_TPFLAGS_HEAPTYPE) ||
      t->tp_basicsize < static_cast<Py_ssize_t>(sizeof(NdArrayHead)))
    return false;
  ndarray = t;
  Py_INCREF(t);  // kept for the life of the process
  return true;
}

namespace {

// A borrowed array made where it goes: the vector's element is the one the conversion makes,
// so the element data is moved once less on its way in (each move a branch on its variants).
template <class T>
struct Lent {
  Shape& shape;
  std::shared_ptr<const void>& keep;
  const char* base;
  std::uint64_t count;
  Layout layout;
  operator Array() && {
    return Array(std::move(shape), Data(array::Buf<T>::foreign(std::move(keep), reinterpret_cast<const T*>(base), count)),
                 layout);
  }
};
template <class T>
void put_lent(std::optional<Array>& out, Shape& shape, std::shared_ptr<const void>& keep, const char* base,
              std::uint64_t count, Layout layout) {
  out.emplace(Lent<T>{shape, keep, base, count, layout});
}
template <class T>
void put_lent(std::vector<Array>& out, Shape& shape, std::shared_ptr<const void>& keep, const char* base,
              std::uint64_t count, Layout layout) {
  out.emplace_back(Lent<T>{shape, keep, base, count, layout});
}

Found elements_into(std::optional<Array>& out, char kind, std::uint64_t size, std::string_view typestr, Shape shape,
                    bool fortran, const char* base, std::uint64_t count, PyObject* obj) {
  return import_elements(kind, size, typestr, std::move(shape), fortran, base, count, obj, out);
}
Found elements_into(std::vector<Array>& out, char kind, std::uint64_t size, std::string_view typestr, Shape shape,
                    bool fortran, const char* base, std::uint64_t count, PyObject* obj) {
  std::optional<Array> got;
  const Found f = import_elements(kind, size, typestr, std::move(shape), fortran, base, count, obj, got);
  if (f == Found::Yes) out.push_back(std::move(*got));
  return f;
}

// Runs no Python code: the caller gives back what waits to be released first. A borrowed
// array is owned by `owners` when given, else by an owner of its own.
template <class Out>
Found ndarray_read(PyObject* obj, Out& out, RunOwners* owners = nullptr) {
  if (!is_ndarray(obj)) return Found::No;
  const auto* a = reinterpret_cast<const NdArrayHead*>(obj);
  const auto* d = reinterpret_cast<const DescrHead*>(a->descr);
  // Only the plain cases; anything else (and every refusal's message) goes the general way.
  if (!d || a->nd < 0 || d->byteorder == '>') return Found::No;
  const auto plain = plain_type(d->type_num);
  if (!plain || plain->first != d->kind) return Found::No;
  const auto [kind, size] = *plain;
  Shape shape(static_cast<std::size_t>(a->nd));
  std::uint64_t count = 1;
  for (int k = 0; k < a->nd; ++k) {
    if (a->dimensions[k] < 0) return Found::No;
    shape[static_cast<std::size_t>(k)] = static_cast<std::uint64_t>(a->dimensions[k]);
    if (__builtin_mul_overflow(count, shape[static_cast<std::size_t>(k)], &count)) return Found::No;
  }
  bool fortran = false;
  if (!(a->flags & C_CONTIGUOUS)) {
    if (!(a->flags & F_CONTIGUOUS) || !a->strides) return Found::No;
    const Ints f = f_strides(shape, size);
    for (int k = 0; k < a->nd; ++k)
      if (a->strides[k] != f[static_cast<std::size_t>(k)]) return Found::No;
    fortran = true;
  }
  const auto address = reinterpret_cast<std::uintptr_t>(a->data);
  if (count != 0 && (address == 0 || address % (kind == 'c' ? 8 : size) != 0)) return Found::No;
  // The kinds borrowed as they lie go straight into the array: the common arguments of small calls.
  const Layout layout = fortran && shape.size() >= 2 ? Layout::ColMajor : Layout::RowMajor;
  const char* base = reinterpret_cast<const char*>(address);
  if (count != 0 && size == 8 && (kind == 'f' || kind == 'i')) {
    std::shared_ptr<const void> keep = owners ? owners->hold(obj) : keep_alive(obj);
    if (kind == 'f') put_lent<double>(out, shape, keep, base, count, layout);
    else put_lent<std::int64_t>(out, shape, keep, base, count, layout);
    return Found::Yes;
  }
  // The type string, for messages only, made without an allocation: sizes here are 1 to 16.
  const char typestr[4] = {'<', kind, static_cast<char>(size >= 10 ? '1' : '0' + size),
                           static_cast<char>(size >= 10 ? '0' + size % 10 : 0)};
  return elements_into(out, kind, size, std::string_view(typestr, size >= 10 ? 4 : 3), std::move(shape), fortran, base,
                       count, obj);
}

template <class Out>
Found ndarray_into(PyObject* obj, Out& out) {
  if (!is_ndarray(obj)) return Found::No;
  drain_released();
  return ndarray_read(obj, out);
}

}  // namespace

Found import_ndarray(PyObject* obj, std::optional<Array>& out) { return ndarray_into(obj, out); }

Found import_ndarray(PyObject* obj, std::vector<Array>& out) { return ndarray_into(obj, out); }

Found import_ndarray_list(PyObject* list, std::vector<Array>& out, RunOwners& owners) {
  const Py_ssize_t n = PyList_GET_SIZE(list);
  for (Py_ssize_t i = 0; i < n; ++i)
    if (!is_ndarray(PyList_GET_ITEM(list, i))) return Found::No;
  drain_released();  // may run Python code, so before the list is read
  out.reserve(static_cast<std::size_t>(n));
  // From here no Python code runs, so the list stays as it was checked.
  for (Py_ssize_t i = 0; i < n; ++i) {
    switch (ndarray_read(PyList_GET_ITEM(list, i), out, &owners)) {
      case Found::Yes: break;
      case Found::Failed: return Found::Failed;
      case Found::No: out.clear(); return Found::No;
    }
  }
  return Found::Yes;
}

}  // namespace vorn::py::data
