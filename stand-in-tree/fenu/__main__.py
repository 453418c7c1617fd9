"""fenu.__main__: placeholder module."""
