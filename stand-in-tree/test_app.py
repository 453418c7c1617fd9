def test_app_placeholder():
    assert True
