export interface NetworkErrorFlags {
  isBackendDown?: boolean;
  isNoInternet?: boolean;
  isAuthError?: boolean;
  status?: number;
}

/** The one error the API client raises. */
export class NetworkError extends Error {
  isBackendDown: boolean;
  isNoInternet: boolean;
  isAuthError: boolean;
  status?: number;

  constructor(message: string, flags: NetworkErrorFlags = {}) {
    super(message);
    this.name = 'NetworkError';
    this.isBackendDown = flags.isBackendDown ?? false;
    this.isNoInternet = flags.isNoInternet ?? false;
    this.isAuthError = flags.isAuthError ?? false;
    if (flags.status !== undefined) this.status = flags.status;
  }
}
