"""fenu.language: placeholder module."""
