exec python3 /usr/share/fenu/main.py "$@"
