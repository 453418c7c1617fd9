"""fenu.platform_windows: placeholder module."""
