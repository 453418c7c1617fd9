"""fenu.errors: placeholder module."""
