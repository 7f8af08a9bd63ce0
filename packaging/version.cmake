# The version block of Umbrex.scr, in one place: the executable carries it as an ELF note
# (app/), the AppStream metainfo and the .desktop file repeat it (packaging/).
set(UMBREX_FILE_VERSION "1.00")
set(UMBREX_VERSION_NUMBERS "1.0.0.0")
set(UMBREX_PRODUCT_NAME "UmbrexSS")
set(UMBREX_INTERNAL_NAME "Umbrex")
set(UMBREX_ORIGINAL_FILENAME "Umbrex.scr")
set(UMBREX_COMPANY_NAME " ")
set(UMBREX_RELEASE_DATE "2026-12-13")
# The name it is installed under for the screen-saver daemons, and its AppStream id.
set(UMBREX_HACK_NAME "umbrex")
set(UMBREX_APPSTREAM_ID "org.umbrex.umbrex")
