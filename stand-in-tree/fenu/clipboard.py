"""fenu.clipboard: placeholder module."""
