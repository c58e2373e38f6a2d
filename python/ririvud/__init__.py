"""ririvud: an engine for the J and APL array languages."""
import copyreg as _copyreg
from typing import Any as _Any

from ._vorn import *  # noqa: F401,F403
from ._vorn import (  # noqa: F401
    DeviceArray,
    Kernel,
    Value,
    VornError,
    __version__,
    compile,
    compile_parts,
    devices,
    extensions,
    joins_made,
    layouts_made,
)


__all__ = [
    "DeviceArray",
    "Kernel",
    "Value",
    "VornError",
    "__version__",
    "compile",
    "compile_parts",
    "devices",
    "extensions",
    "joins_made",
    "layouts_made",
]


def _rebuild_error(args: "tuple[_Any, ...]", state: "dict[str, _Any] | None") -> VornError:
    err = VornError(*args)
    if state:
        err.__dict__.update(state)
    return err


def _reduce_error(err: VornError) -> "tuple[_Any, tuple[_Any, ...]]":
    return _rebuild_error, (err.args, err.__dict__ or None)


# The class lives in the extension module as "_vorn.VornError", a name pickle cannot import:
# errors travel through this package instead (a process pool sends its workers' errors back).
_copyreg.pickle(VornError, _reduce_error)
