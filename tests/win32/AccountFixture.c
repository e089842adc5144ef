/* What a test sets up on the Windows account it runs as, with the calls the system's own tools
 * make (icacls, cmdkey):
 *   account_fixture everyone-writes FILE              Everyone may write FILE (its DACL grants it)
 *   account_fixture store-password TARGET USER PASSWORD
 *                                                     a generic credential, the password as UTF-16
 *   account_fixture forget-password TARGET
 * Says why and exits 1 when it cannot. */
#include <windows.h>
#include <aclapi.h>
#include <wincred.h>
#include <stdio.h>
#include <string.h>
#include <wchar.h>

static int Failed(const char* what, DWORD error) {
    fprintf(stderr, "account_fixture: %s (error %lu)\n", what, error);
    return 1;
}

static int EveryoneWrites(wchar_t* path) {
    EXPLICIT_ACCESS_W grant;
    memset(&grant, 0, sizeof grant);
    grant.grfAccessPermissions = FILE_GENERIC_WRITE;
    grant.grfAccessMode = GRANT_ACCESS;
    grant.Trustee.TrusteeForm = TRUSTEE_IS_NAME;
    grant.Trustee.ptstrName = L"EVERYONE";
    PACL dacl = NULL;
    /* Added to the file's own list, as icacls /grant does. */
    PACL old = NULL;
    PSECURITY_DESCRIPTOR descriptor = NULL;
    DWORD error = GetNamedSecurityInfoW(path, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, NULL,
                                        NULL, &old, NULL, &descriptor);
    if (error != ERROR_SUCCESS) return Failed("cannot read the file's access list", error);
    error = SetEntriesInAclW(1, &grant, old, &dacl);
    if (error == ERROR_SUCCESS)
        error = SetNamedSecurityInfoW(path, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, NULL, NULL,
                                      dacl, NULL);
    LocalFree(dacl);
    LocalFree(descriptor);
    return error == ERROR_SUCCESS ? 0 : Failed("cannot set the file's access list", error);
}

static int StorePassword(wchar_t* target, wchar_t* user, const wchar_t* password) {
    CREDENTIALW credential;
    memset(&credential, 0, sizeof credential);
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = target;
    credential.UserName = user;
    credential.CredentialBlob = (BYTE*)password;
    credential.CredentialBlobSize = (DWORD)(wcslen(password) * sizeof(wchar_t));
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    return CredWriteW(&credential, 0) ? 0 : Failed("cannot store the credential", GetLastError());
}

static int ForgetPassword(const wchar_t* target) {
    return CredDeleteW(target, CRED_TYPE_GENERIC, 0) || GetLastError() == ERROR_NOT_FOUND
               ? 0
               : Failed("cannot delete the credential", GetLastError());
}

int wmain(int argc, wchar_t** argv) {
    if (argc == 3 && wcscmp(argv[1], L"everyone-writes") == 0) return EveryoneWrites(argv[2]);
    if (argc == 5 && wcscmp(argv[1], L"store-password") == 0)
        return StorePassword(argv[2], argv[3], argv[4]);
    if (argc == 3 && wcscmp(argv[1], L"forget-password") == 0) return ForgetPassword(argv[2]);
    fprintf(stderr, "usage: account_fixture everyone-writes FILE | store-password TARGET USER "
                    "PASSWORD | forget-password TARGET\n");
    return 2;
}
