# Packaging: filled in with the Debian package settings.
