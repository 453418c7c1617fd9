def test_hotkeys_placeholder():
    assert True
