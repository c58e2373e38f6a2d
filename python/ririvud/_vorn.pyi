"""Types of the extension module `ririvud._vorn`."""
from collections.abc import Callable, Sequence
from fractions import Fraction
from typing import Any, SupportsFloat, SupportsIndex, TypeAlias, final

__version__: str

# A result of a run: a Python scalar, a str, a Value, a DeviceArray, or None.
_Result: TypeAlias = bool | int | float | complex | Fraction | str | Value | DeviceArray | None

class VornError(Exception): ...

@final
class Kernel:
    @property
    def device(self) -> tuple[str, str, str, bool, str] | None: ...
    @property
    def params(self) -> list[str]: ...
    def run(
        self,
        values: Sequence[Any],
        out: Callable[[str], object] | None,
        want_display: bool,
        keep_on_device: bool = False,
        inp: Callable[[], str | None] | None = None,
    ) -> tuple[_Result, str | None]: ...
    def explain(self, values: Sequence[Any] | None = None) -> str: ...
    def deploy(self, place: str, precision: str | None = None) -> Kernel: ...
    def upload(self, value: Any) -> DeviceArray: ...

@final
class Value:
    @property
    def shape(self) -> tuple[int, ...]: ...
    @property
    def dtype(self) -> str: ...
    @property
    def depth(self) -> int: ...
    def tolist(self) -> list[Any]: ...
    def __arrow_c_array__(self, requested_schema: object | None = None) -> tuple[object, object]: ...
    def __len__(self) -> int: ...
    def __eq__(self, other: object) -> bool: ...
    def __ne__(self, other: object) -> bool: ...

@final
class DeviceArray:
    @property
    def shape(self) -> tuple[int, ...]: ...
    @property
    def dtype(self) -> str: ...
    @property
    def resident(self) -> bool: ...
    def download(self) -> _Result: ...
    def __len__(self) -> int: ...

def compile(
    lang: str,
    source: str,
    index_origin: SupportsIndex | None = None,
    comparison_tolerance: SupportsFloat | SupportsIndex | None = None,
    nested_model: str | None = None,
    first_disclose: str | None = None,
    index_form: str | None = None,
    partition: str | None = None,
    depth_sign: str | None = None,
    dfn_result: str | None = None,
    default_arg: str | None = None,
    complex_order: str | None = None,
    order_domain: str | None = None,
    nested_grade: str | None = None,
    lookup_left: str | None = None,
    axis_counts: str | None = None,
    axis_order: str | None = None,
    unique_mask: str | None = None,
    expansion: str | None = None,
    where_rank: str | None = None,
    format_spec: str | None = None,
    gcd_rule: str | None = None,
    near_count: str | None = None,
    floor_rule: str | None = None,
    encode_digits: str | None = None,
    inner_each: str | None = None,
    control_strictness: str | None = None,
    trains: bool | None = None,
    extensions: Sequence[str] | None = None,
) -> Kernel: ...
def compile_parts(
    lang: str,
    parts: Sequence[str],
    names: Sequence[str],
    index_origin: SupportsIndex | None = None,
    comparison_tolerance: SupportsFloat | SupportsIndex | None = None,
    nested_model: str | None = None,
    first_disclose: str | None = None,
    index_form: str | None = None,
    partition: str | None = None,
    depth_sign: str | None = None,
    dfn_result: str | None = None,
    default_arg: str | None = None,
    complex_order: str | None = None,
    order_domain: str | None = None,
    nested_grade: str | None = None,
    lookup_left: str | None = None,
    axis_counts: str | None = None,
    axis_order: str | None = None,
    unique_mask: str | None = None,
    expansion: str | None = None,
    where_rank: str | None = None,
    format_spec: str | None = None,
    gcd_rule: str | None = None,
    near_count: str | None = None,
    floor_rule: str | None = None,
    encode_digits: str | None = None,
    inner_each: str | None = None,
    control_strictness: str | None = None,
    trains: bool | None = None,
    extensions: Sequence[str] | None = None,
) -> Kernel: ...
def devices() -> list[tuple[str, str, str, bool]]: ...
def extensions() -> list[tuple[str, str, str]]: ...
def joins_made() -> int: ...
def layouts_made() -> int: ...
