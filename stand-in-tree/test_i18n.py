def test_i18n_placeholder():
    assert True
