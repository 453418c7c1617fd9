def test_tray_placeholder():
    assert True
