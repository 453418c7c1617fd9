"""fenu.updater: placeholder module."""
