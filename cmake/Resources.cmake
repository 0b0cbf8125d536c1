# placeholder: tamsel_bind_resources()
