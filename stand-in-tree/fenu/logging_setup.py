"""fenu.logging_setup: placeholder module."""
