def test_clipboard_placeholder():
    assert True
