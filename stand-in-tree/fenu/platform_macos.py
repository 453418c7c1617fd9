"""fenu.platform_macos: placeholder module."""
