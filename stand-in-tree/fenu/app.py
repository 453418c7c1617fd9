"""fenu.app: placeholder module."""
