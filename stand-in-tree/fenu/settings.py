"""fenu.settings: placeholder module."""
