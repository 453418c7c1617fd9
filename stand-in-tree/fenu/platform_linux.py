"""fenu.platform_linux: placeholder module."""
