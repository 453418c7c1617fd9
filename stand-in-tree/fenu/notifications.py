"""fenu.notifications: placeholder module."""
