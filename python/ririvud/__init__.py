"""ririvud: an engine for the J and APL array languages."""
from ._vorn import *  # noqa: F401,F403
from ._vorn import __version__, VornError, joins_made, layouts_made  # noqa: F401
