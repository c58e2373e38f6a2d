"""A short tour of ririvud from Python."""
import ririvud

print(f"ririvud {ririvud.__version__}")
print("joined tables copied so far:", ririvud.joins_made())
print("column-major values made row-major so far:", ririvud.layouts_made())
