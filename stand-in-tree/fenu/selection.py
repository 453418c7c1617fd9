"""fenu.selection: placeholder module."""
